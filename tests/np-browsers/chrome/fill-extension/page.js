// The page script in every frame, as small as the host's go-fill needs: it
// answers "GoFill0" with the size of its tree, the dry run "GoFill1" with a
// strong match, and "GoFill2" by filling its form from the login and
// reporting what it wrote. Every call it receives from the host is reported
// whole, so the harness sees exactly what reached each frame.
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
  }
});

tell("hello", {url: location.href});
