// Forwards between the native port of the Kelvanor host and the test
// harness: the harness answers each poll of /next with one command, and
// every message or disconnection of the port is reported to /report.
// harness.js (written by the harness) sets HARNESS to its address.
importScripts("harness.js");

const HOST_NAME = "com.tandrel.kelvanor";
let port = null;

// Reports leave one after another, so the harness sees them in the order
// the port delivered them (chunks above all).
let reports = Promise.resolve();

function report(event) {
  const body = JSON.stringify(event);
  reports = reports.then(() => fetch(HARNESS + "/report", {method: "POST", body: body})).catch(() => {});
  return reports;
}

function connect() {
  const p = chrome.runtime.connectNative(HOST_NAME);
  p.onMessage.addListener((message) => report({event: "message", message: message}));
  p.onDisconnect.addListener(() => {
    const error = chrome.runtime.lastError ? chrome.runtime.lastError.message : "";
    if (port === p)
      port = null;
    report({event: "disconnect", error: error});
  });
  port = p;
}

async function poll() {
  for (;;) {
    let command;
    try {
      const response = await fetch(HARNESS + "/next");
      command = await response.json();
    } catch (e) {
      return; // the harness has gone: the test is over
    }
    if (command.op === "connect") {
      connect();
      await report({event: "connected"});
    } else if (command.op === "post") {
      if (port)
        port.postMessage(command.message);
      else
        await report({event: "error", error: "post without a port"});
    } else if (command.op === "disconnect") {
      if (port) {
        const p = port;
        port = null;
        p.disconnect();
      }
      await report({event: "disconnected"});
    } else if (command.op === "stop") {
      return;
    }
  }
}

report({event: "hello", id: chrome.runtime.id}).then(poll, poll);
