// Forwards between the native port of the Kelvanor host and the test
// harness: the harness answers each poll of /next with one command, and
// every message or disconnection of the port is reported to /report.
// harness.js (written by the harness) sets HARNESS to its address.
//
// The browser's authentication requests go to the host as "onAuthRequired"
// (the request waits for the answer), and the host's answer is applied; both
// are reported as the event "auth".
//
// It also plays the page script's side where the host needs an answer: a
// call of "ScheduleGetScreenRect" is answered with the page message
// "GetScreenRect", whose report is the real geometry of the tab's window
// from the browser's window API (reported to the harness as well).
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
  p.onMessage.addListener((message) => {
    if (typeof message.callbackId === "string" && authWaiting.has(message.callbackId)) {
      const resolve = authWaiting.get(message.callbackId);
      authWaiting.delete(message.callbackId);
      resolve(message.result);
      return;
    }
    report({event: "message", message: message});
    if (message.name === "ScheduleGetScreenRect")
      answerScreenRect(message.tabId, message.frameId);
  });
  p.onDisconnect.addListener(() => {
    const error = chrome.runtime.lastError ? chrome.runtime.lastError.message : "";
    if (port === p)
      port = null;
    report({event: "disconnect", error: error});
  });
  port = p;
}

const authWaiting = new Map();
let authCount = 0;

chrome.webRequest.onAuthRequired.addListener((details, callback) => {
  if (!port) {
    callback({});
    return;
  }
  const id = "auth-" + (++authCount);
  new Promise((resolve) => {
    authWaiting.set(id, resolve);
    port.postMessage({name: "onAuthRequired", args: [JSON.stringify(details)], callbackId: id});
  }).then((result) => {
    let answer = {};
    try {
      answer = result ? JSON.parse(result) : {};
    } catch (e) {
      answer = {};
    }
    report({event: "auth", details: details, result: result});
    callback(answer);
  });
}, {urls: ["<all_urls>"]}, ["asyncBlocking"]);

async function answerScreenRect(tabId, frameId) {
  const tab = await chrome.tabs.get(parseInt(tabId, 10));
  const win = await chrome.windows.get(tab.windowId);
  const geometry = {screenLeft: win.left, screenTop: win.top, innerWidth: tab.width, innerHeight: tab.height,
                    outerWidth: win.width, outerHeight: win.height};
  if (port)
    port.postMessage({name: "onMessage",
                      args: [tabId, frameId || tabId, "GetScreenRect", JSON.stringify({window: geometry})]});
  await report({event: "rect-sent", window: geometry});
}

/** Opens a tab and reports it once its page has loaded. */
async function openTab(url) {
  const created = await chrome.tabs.create({url: url});
  let tab = created;
  for (let i = 0; i < 400 && tab.status !== "complete"; ++i) {
    await new Promise((resolve) => setTimeout(resolve, 25));
    tab = await chrome.tabs.get(created.id);
  }
  await report({event: "opened", tab: {id: tab.id, windowId: tab.windowId, url: tab.url, status: tab.status}});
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
    } else if (command.op === "open") {
      try {
        await openTab(command.url);
      } catch (e) {
        await report({event: "error", error: String(e)});
      }
    } else if (command.op === "navigate") {
      try {
        await chrome.tabs.update(command.tabId, {url: command.url});
        await report({event: "navigating"});
      } catch (e) {
        await report({event: "error", error: String(e)});
      }
    } else if (command.op === "title") {
      let tab = await chrome.tabs.get(command.tabId);
      for (let i = 0; i < 400 && tab.status !== "complete"; ++i) {
        await new Promise((resolve) => setTimeout(resolve, 25));
        tab = await chrome.tabs.get(command.tabId);
      }
      await report({event: "title", title: tab.title, url: tab.url, status: tab.status});
    } else if (command.op === "stop") {
      return;
    }
  }
}

report({event: "hello", id: chrome.runtime.id}).then(poll, poll);
