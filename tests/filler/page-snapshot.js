// Runs in headless Chromium after the page is laid out and writes what the
// browser knows of it into the page, as JSON in a script element of type
// application/json and id kv-snapshot, for the tests to read from the
// dumped DOM: every element of document.all in order (tag,
// attributes, current state, computed display and visibility, inline display,
// offset box and offset parent, form, select options, child nodes), every
// text node with its box, and Chromium's own answers to compare with later
// (labels and their rendered text, option texts, checkVisibility(),
// form.elements order, each form's default button and what it submits,
// getElementsByTagName).
(function () {
  'use strict';
  const SELF = 'kv-snapshot-script';
  const HANDLERS = ['onclick', 'onmousedown', 'onmouseup', 'onkeydown', 'onkeypress', 'onkeyup',
                    'onfocus', 'onblur', 'onchange', 'onsubmit'];
  const LISTED = ['BUTTON', 'FIELDSET', 'INPUT', 'OBJECT', 'OUTPUT', 'SELECT', 'TEXTAREA'];

  function snapshot() {
    const all = Array.from(document.all).filter(e => e.id !== SELF);
    const index = new Map(all.map((e, i) => [e, i]));
    const idx = e => (e && index.has(e) ? index.get(e) : -1);
    const texts = [];

    const box = (e) => {
      if (!(e instanceof HTMLElement)) return null;
      return [e.offsetLeft, e.offsetTop, e.offsetWidth, e.offsetHeight, idx(e.offsetParent)];
    };
    const rect = (r) => [r.left + window.scrollX, r.top + window.scrollY, r.width, r.height];

    const textOf = (t, parent) => {
      const range = document.createRange();
      range.selectNodeContents(t);
      const r = range.getBoundingClientRect();
      const p = parent.getBoundingClientRect();
      const laid = r.width > 0 || r.height > 0;
      texts.push({
        parent: idx(parent),
        text: t.data,
        box: laid ? [Math.round(r.left - p.left), Math.round(r.top - p.top), Math.round(r.width),
                     Math.round(r.height)] : null,
        rect: laid ? rect(r) : null,
      });
      return texts.length - 1;
    };

    const elements = all.map((e, i) => {
      const style = getComputedStyle(e);
      const out = {
        index: i,
        tag: e.tagName.toLowerCase(),
        attrs: Array.from(e.attributes).map(a => [a.name, a.value]),
        parent: idx(e.parentElement),
        display: style.display,
        visibility: style.visibility,
        inlineDisplay: e.style ? e.style.display : '',
        box: box(e),
        rect: rect(e.getBoundingClientRect()),
        checkVisibility: e.checkVisibility(),
        handlers: HANDLERS.filter(h => typeof e[h] === 'function'),
        nodes: [],
      };
      for (const c of e.childNodes) {
        if (c.nodeType === Node.ELEMENT_NODE && c.id !== SELF) out.nodes.push(['e', idx(c)]);
        else if (c.nodeType === Node.TEXT_NODE && e.id !== SELF) out.nodes.push(['t', textOf(c, e)]);
      }
      if (LISTED.includes(e.tagName)) out.form = idx(e.form);
      if (e.tagName === 'INPUT') {
        out.value = e.value;
        out.checked = e.checked;
      }
      if (e.tagName === 'TEXTAREA') out.value = e.value;
      if (e.tagName === 'OPTION') {
        out.selected = e.selected;
        out.text = e.text;
      }
      if (e.tagName === 'LABEL') out.text = e.innerText;
      if (e.tagName === 'SELECT') out.options = Array.from(e.options).map(idx);
      if (e.labels) out.labels = Array.from(e.labels).map(idx);
      return out;
    });

    const defaults = Array.from(document.querySelectorAll(':default')).filter(
        e => e.tagName === 'BUTTON' || (e.tagName === 'INPUT' && (e.type === 'submit' || e.type === 'image')));
    const forms = Array.from(document.forms).map(f => ({
      index: idx(f),
      elements: Array.from(f.elements).map(idx),
      defaultButton: idx(defaults.find(b => b.form === f)),
      data: Array.from(new FormData(f)).map(([k, v]) => [k, typeof v === 'string' ? v : '']),
    }));

    const tags = {};
    for (const e of all) {
      const t = e.tagName.toLowerCase();
      if (!(t in tags))
        tags[t] = Array.from(document.getElementsByTagName(t)).filter(x => x.id !== SELF).map(idx);
    }

    return {url: location.href, scroll: [window.scrollX, window.scrollY], elements, texts, forms, tags};
  }

  function write() {
    let json;
    try {
      json = JSON.stringify(snapshot());
    } catch (err) {
      json = JSON.stringify({error: String(err && err.stack || err)});
    }
    const out = document.createElement('script');
    out.type = 'application/json';
    out.id = 'kv-snapshot';
    // Nothing in the text may end the script element in the dumped DOM.
    out.textContent = json.replace(/</g, '\\u003c');
    document.documentElement.appendChild(out);
  }

  if (document.readyState === 'complete') write();
  else window.addEventListener('load', write);
})();
