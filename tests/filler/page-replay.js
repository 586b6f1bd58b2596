// Runs in headless Chromium in a harness page whose iframes (kv-frame-N)
// each hold one fixture. For every frame it plays the actions of its plan
// (kv-plan: what the form filler did to our page model, in order) on the
// real page, so that the page's own scripts react as they would to the
// filler, and writes what the browser then shows into the harness, as JSON
// in a script element of type application/json and id kv-replay: the events
// the page's elements received in order, the state of every element with an
// id, and the frame's snapshot when page-snapshot.js ran in it.
(function () {
  'use strict';
  const TYPES = ['focus', 'blur', 'keydown', 'keypress', 'keyup', 'change', 'click'];

  // "id type", with ":keyCode" and "+shift" for key events and "*" for an
  // event the browser made itself (a real focus change, a click's change).
  function word(e) {
    let w = e.target.id + ' ' + e.type;
    if (e.type.startsWith('key')) w += ':' + e.keyCode + (e.shiftKey ? '+shift' : '');
    return w + (e.isTrusted ? '*' : '');
  }

  function fire(el, name, keyCode, shift) {
    const type = name.replace(/^on/, '');
    let event;
    if (type.startsWith('key'))
      event = new KeyboardEvent(type, {bubbles: true, cancelable: true, keyCode: keyCode, which: keyCode,
                                       charCode: type === 'keypress' ? keyCode : 0, shiftKey: shift});
    else if (type === 'focus' || type === 'blur')
      event = new FocusEvent(type);
    else if (type === 'click')
      event = new MouseEvent(type, {bubbles: true, cancelable: true});
    else
      event = new Event(type, {bubbles: true, cancelable: type !== 'change'});
    el.dispatchEvent(event);
  }

  function run(frame, plan) {
    const doc = frame.contentDocument;
    const snapshot = doc.getElementById('kv-snapshot');
    // Elements by id as the page had them before the replay: the filler
    // keeps its references to elements a script takes out of the page.
    const byId = new Map();
    for (const el of doc.querySelectorAll('[id]')) byId.set(el.id, el);
    const events = [];
    for (const t of TYPES)
      doc.addEventListener(t, e => { if (e.target && e.target.id) events.push(word(e)); }, true);

    for (const [kind, target, name, value, number, keyCode, shift] of plan.actions) {
      const el = target.startsWith('#') ? byId.get(target.slice(1)) : null;
      if (!el) throw new Error('no element ' + target + ' to replay ' + kind + ' on');
      const id = el.id;
      switch (kind) {
        case 'focus': el.focus(); break;
        case 'event': fire(el, name, keyCode, shift); break;
        case 'value': el.value = value; events.push(id + ' value=' + value); break;
        case 'checked': el.checked = number !== 0; events.push(id + ' checked=' + number); break;
        case 'index': el.selectedIndex = number; events.push(id + ' index=' + number); break;
        case 'selected': el.selected = number !== 0; events.push(id + ' selected=' + number); break;
        case 'click': el.click(); break;
        // A submit or an Enter would leave the page: noted, not done.
        default: events.push(id + ' ' + kind); break;
      }
    }

    const fields = [];
    for (const [id, el] of byId) {
      if (!['INPUT', 'SELECT', 'TEXTAREA', 'BUTTON'].includes(el.tagName)) continue;
      fields.push({id: id, value: el.value, name: el.name, checked: !!el.checked, disabled: !!el.disabled,
                   present: doc.contains(el)});
    }
    return {snapshot: snapshot ? snapshot.textContent : null, events: events, fields: fields};
  }

  function replay() {
    const plans = JSON.parse(document.getElementById('kv-plan').textContent);
    const results = plans.map((plan, n) => {
      try {
        return run(document.getElementById('kv-frame-' + n), plan);
      } catch (err) {
        return {error: String(err && err.stack || err)};
      }
    });
    const out = document.createElement('script');
    out.type = 'application/json';
    out.id = 'kv-replay';
    out.textContent = JSON.stringify(results).replace(/</g, '\\u003c');
    document.body.appendChild(out);
  }

  if (document.readyState === 'complete') replay();
  else window.addEventListener('load', replay);
})();
