// Forwards between the native port of the Kelvanor host, the page script
// (page.js) in every frame, and the test harness: the harness answers each
// poll of /next with one command; the host's calls into a page go to the
// frame they name; what a page script sends goes to the host as the
// message of its own tab and frame, the way the browser names its sender;
// and everything a page script saw is reported to /report.
// harness.js (written by the harness) sets HARNESS to its address.
importScripts("harness.js");

const HOST_NAME = "com.tandrel.kelvanor";
let port = null;
let reports = Promise.resolve();

function report(event) {
  const body = JSON.stringify(event);
  reports = reports.then(() => fetch(HARNESS + "/report", {method: "POST", body: body})).catch(() => {});
  return reports;
}

/** The host's name of a frame: the tab's id for its top frame, else the browser's frame id. */
function hostFrameId(tabId, frameId) {
  return frameId === 0 ? String(tabId) : String(frameId);
}

function connect() {
  const p = chrome.runtime.connectNative(HOST_NAME);
  p.onMessage.addListener((message) => {
    if (typeof message.name === "string" && typeof message.tabId === "string" && message.callbackId === undefined) {
      const tabId = parseInt(message.tabId, 10);
      const frameId = message.frameId === "" || message.frameId === message.tabId ? 0 : parseInt(message.frameId, 10);
      chrome.tabs.sendMessage(tabId, message, {frameId: frameId}).catch(
          (e) => report({event: "undelivered", name: message.name, error: String(e)}));
      return;
    }
    if ("chunk" in message) {
      report({event: "error", error: "a chunked message"});
      return;
    }
    report({event: "message", message: message});
  });
  p.onDisconnect.addListener(() => {
    if (port === p)
      port = null;
    report({event: "disconnect"});
  });
  port = p;
}

chrome.runtime.onMessage.addListener((message, sender) => {
  if (!sender.tab)
    return;
  const tabId = String(sender.tab.id);
  const frameId = hostFrameId(sender.tab.id, sender.frameId);
  if (message.kind === "page") {
    if (port)
      port.postMessage({name: "onMessage", args: [tabId, frameId, message.name, message.data || ""]});
    return;
  }
  report({event: message.kind, tabId: tabId, frameId: frameId, top: sender.frameId === 0, url: sender.url,
          detail: message.detail});
});

async function openTab(url) {
  const created = await chrome.tabs.create({url: url});
  let tab = created;
  for (let i = 0; i < 400 && tab.status !== "complete"; ++i) {
    await new Promise((resolve) => setTimeout(resolve, 25));
    tab = await chrome.tabs.get(created.id);
  }
  await report({event: "opened", tab: {id: tab.id, url: tab.url, status: tab.status}});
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
    } else if (command.op === "open") {
      try {
        await openTab(command.url);
      } catch (e) {
        await report({event: "error", error: String(e)});
      }
    } else if (command.op === "stop") {
      return;
    }
  }
}

report({event: "hello", id: chrome.runtime.id}).then(poll, poll);
