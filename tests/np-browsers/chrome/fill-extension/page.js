// The page script in every frame, as small as the host's fills need: it
// answers "GoFill0" with the size of its tree, the dry run "GoFill1" with a
// strong match, and "GoFill2" by filling its form from the login and
// reporting what it wrote. An in-place fill ("FillFormsInWindow") it drives
// through all four phases whatever the host answers, and it reports the
// login's own address as its frame's: the host's checks alone decide where
// the values go ("FillFormsInFrame", filled like "GoFill2"). Every call it
// receives from the host is reported whole, so the harness sees exactly
// what reached each frame.
function send(name, data) {
  chrome.runtime.sendMessage({kind: "page", name: name, data: data});
}

function tell(kind, detail) {
  chrome.runtime.sendMessage({kind: kind, detail: detail});
}

/** The inputs of the first form: its text input and its password input. */
function inputs() {
  const all = Array.from(document.querySelectorAll("input"));
  return {user: all.find((i) => i.type === "text"), pass: all.find((i) => i.type === "password")};
}

function fill(argument) {
  const data = JSON.parse(argument);
  const fields = (data.m_pPasscard && data.m_pPasscard.m_lFields) || [];
  const target = inputs();
  for (const f of fields) {
    if (f.m_sName === "User ID$" && target.user)
      target.user.value = f.m_sValue;
    else if (f.m_sName === "Password$" && target.pass)
      target.pass.value = f.m_sValue;
  }
  return {user: target.user ? target.user.value : null, pass: target.pass ? target.pass.value : null};
}

const NEXT_PHASE = {
  Phase1_CheckURLs: "Phase2_CheckFillingAndShowWarning",
  Phase2_CheckFillingAndShowWarning: "Phase3_OverallTestAndWarnings",
  Phase3_OverallTestAndWarnings: "Phase4_Submit",
};
let phase = null; // the in-place fill's phase last called, or null

function callPhase(name, args) {
  phase = name;
  const claimed = (args.m_pPasscard && args.m_pPasscard.m_sMatchURL) || location.href;
  args.m_TestPhase1.m_sMainFrameURL = claimed;
  args.m_TestPhase1.m_sCurrentFrameURL = claimed;
  args.m_enResult = 0;
  const target = inputs();
  args.m_max_frc = target.user && target.pass ? 7 : 2;
  args.m_TestPhase2.m_nFieldsFilled_namenotvalue = 0;
  send("FillFormsInWindow_CallDll", JSON.stringify({phase: name, args: args}));
}

chrome.runtime.onMessage.addListener((call) => {
  tell("received", {name: call.name, args: call.args || []});
  if (call.name === "GoFill0") {
    send("GoFill0", JSON.stringify({tree_size: document.getElementsByTagName("*").length}));
  } else if (call.name === "GoFill1") {
    send("GoFill1", JSON.stringify({m_frc: 7, m_nFieldsFilled_namenotvalue: 0, m_nFieldsFilled_passwords: 1,
                                    m_nFieldsFilled_unused: 0}));
  } else if (call.name === "GoFill2") {
    tell("filled", fill((call.args || [])[0] || "{}"));
    send("GoFill2", JSON.stringify({m_frc: 7, submitted: true}));
  } else if (call.name === "FillFormsInWindow") {
    callPhase("Phase1_CheckURLs", JSON.parse((call.args || [])[0] || "{}"));
  } else if (call.name === "FillFormsInWindow_CallDll") {
    const next = phase && NEXT_PHASE[phase];
    phase = null;
    if (next)
      callPhase(next, JSON.parse((call.args || [])[0] || "{}"));
  } else if (call.name === "FillFormsInFrame") {
    tell("filled", fill((call.args || [])[0] || "{}"));
    send("FillFormsInFrame", JSON.stringify({m_frc: 7, submitted: false}));
  }
});

tell("hello", {url: location.href});
