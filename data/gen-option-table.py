#!/usr/bin/env python3
"""Generates the option members of the settings object from data/options/options.txt.

Usage: gen-option-table.py OPTIONS_TXT MEMBERS_INC TABLE_CPP

MEMBERS_INC is included inside class CQVSettings: the option machinery, one
option member, updater and getter per option and the setters the list asks
for. TABLE_CPP defines the updaters, getters and setters, DoUpdateOptions and
the option table (g_aQvOptionTable) that the tests read.
"""

import re
import sys

SECTIONS = {"[OPTIONS]", "[CONFIG]", "[BAR STATES]", "[COLUMN VIEW]", "-"}
KINDS = {"bool": ("CBoolOption", "bool", "Bool"),
         "int": ("CIntOption", "int", "Int"),
         "str": ("CStrOption", "CStringW", "Str")}
SOURCES = {"policy": "Policy", "file": "File", "key": "Key"}
FLAGS = re.compile(r"^(setter|own-getter|default-cn=-?\d+)$")


class Option:
    def __init__(self, key, section, kind, default, source, flags):
        self.key = key
        self.section = "" if section == "-" else section
        self.kind = kind
        self.default = default
        self.source = source
        self.setter = "setter" in flags
        self.own_getter = "own-getter" in flags
        self.default_cn = None
        for f in flags:
            if f.startswith("default-cn="):
                self.default_cn = int(f.split("=", 1)[1])

    @property
    def stored_in_file(self):
        return self.source == "file"

    @property
    def policy_only(self):
        return self.source == "policy"


def fail(path, lineno, why):
    sys.exit(f"{path}:{lineno}: {why}")


def parse(path):
    options = []
    seen = set()
    with open(path, encoding="utf-8") as f:
        for lineno, line in enumerate(f, 1):
            line = line.rstrip("\n")
            if not line.strip() or line.lstrip().startswith("#"):
                continue
            cols = [c.strip() for c in line.split("|")]
            if len(cols) != 7:
                fail(path, lineno, "expected 7 columns separated by '|'")
            key, section, kind, default, source, flags, _meaning = cols
            if not re.fullmatch(r"[A-Za-z][A-Za-z0-9_]*", key):
                fail(path, lineno, f"bad key {key!r}")
            if key.lower() in seen:
                fail(path, lineno, f"duplicate key {key}")
            seen.add(key.lower())
            if section not in SECTIONS:
                fail(path, lineno, f"unknown section {section!r}")
            if kind not in KINDS:
                fail(path, lineno, f"unknown kind {kind!r}")
            if source not in SOURCES:
                fail(path, lineno, f"unknown source {source!r}")
            flag_list = [x.strip() for x in flags.split(",") if x.strip()]
            for x in flag_list:
                if not FLAGS.match(x):
                    fail(path, lineno, f"unknown flag {x!r}")
            if kind == "str":
                if not (len(default) >= 2 and default[0] == '"' and default[-1] == '"'):
                    fail(path, lineno, "a text default is written in double quotes")
                text = default[1:-1]
                if '"' in text or "\\" in text:
                    fail(path, lineno, "a text default holds no quote and no backslash")
                default = text
            else:
                if not re.fullmatch(r"-?\d+", default):
                    fail(path, lineno, f"bad number {default!r}")
                default = int(default)
                if kind == "bool" and default not in (0, 1):
                    fail(path, lineno, "a yes/no default is 0 or 1")
            # Where a value can come from follows from section and source.
            if source == "policy" and section != "[CONFIG]":
                fail(path, lineno, "a policy-only option belongs to [CONFIG]")
            if source == "file" and section == "-":
                fail(path, lineno, "an option stored in the file needs a section")
            options.append(Option(key, section, kind, default, source, flag_list))
    if not options:
        sys.exit(f"{path}: no options")
    return options


def c_text(text):
    return '"' + text + '"'


def default_expr(o):
    if o.kind == "str":
        return 'u' + c_text(o.default)
    if o.default_cn is not None:
        return f'(CLocalizedString::GetLangCode() == u"cn" ? {o.default_cn} : {o.default})'
    return str(o.default)


def option_args(o):
    return f'"{o.key}", "{o.section}", {default_expr(o)}, {"true" if o.stored_in_file else "false"}'


SOURCE_PARAMS = ("const CQvDataOptions* options, const CSafeRegKey* userKey, "
                 "const CQvOptionOverrideMap* overrides, const CSafeRegKey* policyKey, "
                 "const CQvDataOptions* policyOptions")

MACHINERY = """\
public:
    // ---- option machinery (QVSettingsOptions.cpp) -------------------------------------
    //
    // Each option is initialised on first use by whichever of its updater, getter
    // or setter runs first, with the key name, section, default and storage place
    // that all three pass alike. Getters take the process-wide lock only; an
    // option no refresh has updated yet gives its default.

    /** Initialises the option when needed and recomputes it from the sources
     *  (COptionValue::Update). @return whether a policy or stored value was found */
    bool UpdateOption(CBoolOption& option, @SOURCES@, const char* name, const char* section,
                      signed char defaultValue, bool storedInFile);
    bool UpdateOption(CIntOption& option, @SOURCES@, const char* name, const char* section,
                      int defaultValue, bool storedInFile);
    bool UpdateOption(CStrOption& option, @SOURCES@, const char* name, const char* section,
                      const char16_t* defaultValue, bool storedInFile);

    /** The cached value, under the process-wide lock. */
    signed char GetOption(CBoolOption& option, const char* name, const char* section, signed char defaultValue,
                          bool storedInFile) const;
    int GetOption(CIntOption& option, const char* name, const char* section, int defaultValue,
                  bool storedInFile) const;
    CStringW GetOption(CStrOption& option, const char* name, const char* section, const char16_t* defaultValue,
                       bool storedInFile) const;
    /** Whether a policy set the option's current value. */
    EnKelvanorPolicy GetOptionPolicy(CBoolOption& option, const char* name, const char* section,
                                     signed char defaultValue, bool storedInFile) const;
    /** The default the option was initialised with. */
    CStringW GetOptionDefault(CStrOption& option, const char* name, const char* section,
                              const char16_t* defaultValue, bool storedInFile) const;

    /**
     * Sets and stores an option (COptionValue::SetAndSave) in the writable data
     * folder; while the user data are reported missing the value changes in
     * memory only. @return false when a policy holds the option or storing failed
     */
    bool SetAndSaveOption(CBoolOption& option, signed char value, const char* name, const char* section,
                          signed char defaultValue, bool storedInFile);
    bool SetAndSaveOption(CIntOption& option, int value, const char* name, const char* section,
                          int defaultValue, bool storedInFile);
    bool SetAndSaveOption(CStrOption& option, const CStringW& value, const char* name, const char* section,
                          const char16_t* defaultValue, bool storedInFile);

    /**
     * Recomputes every option from its sources (policy-only options from the
     * policy sources alone), then the domain-equivalence groups from options.
     * Runs inside the refresh, under its double lock.
     */
    void DoUpdateOptions(const CQvDataOptions& options, const CSafeRegKey* userKey,
                         const CQvOptionOverrideMap* overrides, const CSafeRegKey* policyKey,
                         const CQvDataOptions* policyOptions);

    /** 0 while KelvanorDisable is on; else AutoFillWinDialogsEnable (dialog) or AutoFillEnable. */
    bool GetEffectiveAutoFill(bool dialog) const;
    /** 0 while KelvanorDisable is on or the user data are missing; else
     *  AutoSaveWinDialogsEnable (dialog) or AutoSaveEnable. */
    bool GetEffectiveAutoSave(bool dialog) const;
    /** Whether a policy enforces FillingFromPasscardChecksDomain. */
    EnKelvanorPolicy GetPolicyFillingFromPasscardChecksDomain() const;
    /** Whether a policy enforces ShowPasswordsAsStarsInEditor (1: the
     *  editor's stars flag takes the option's value and is locked). */
    EnKelvanorPolicy GetPolicyShowPasswordsAsStarsInEditor() const;
    /** The user's profiles: always empty, there are none on this platform. */
    ZOT::CZotList<CStringW> GetProfiles() const;
    /** The default of StartPageUrl, whatever its current value. */
    CStringW GetDefaultStartPageUrl() const;
    /** The table of every option. */
    static const QvOptionInfo* GetOptionTable(int& count);

    // ---- the options (generated from data/options/options.txt) ------------------------
""".replace("@SOURCES@", SOURCE_PARAMS)


def write_inc(options, path):
    out = ["// Generated from data/options/options.txt by data/gen-option-table.py; do not edit.",
           "// Included inside class CQVSettings (QVSettings.h); ends in the public section.",
           "",
           MACHINERY]
    for o in options:
        cls, vtype, _ = KINDS[o.kind]
        out.append(f"    bool Update{o.key}({SOURCE_PARAMS});")
        out.append(f"    {vtype} Get{o.key}() const;")
        if o.setter:
            out.append(f"    bool SetAndSave{o.key}(const {vtype}& value);")
    out.append("")
    out.append("private:")
    for o in options:
        cls, _, _ = KINDS[o.kind]
        out.append(f"    mutable {cls} m_opt{o.key};")
    out.append("")
    out.append("public:")
    write_if_changed(path, "\n".join(out) + "\n")


def write_cpp(options, path):
    out = ["// Generated from data/options/options.txt by data/gen-option-table.py; do not edit.",
           "",
           '#include "QVSettings.h"',
           '#include "zot-localize.h"',
           ""]
    for o in options:
        _, vtype, _ = KINDS[o.kind]
        args = option_args(o)
        out.append(f"bool CQVSettings::Update{o.key}({SOURCE_PARAMS})")
        out.append("{")
        out.append(f"    return UpdateOption(m_opt{o.key}, options, userKey, overrides, policyKey, policyOptions, {args});")
        out.append("}")
        out.append("")
        if not o.own_getter:
            out.append(f"{vtype} CQVSettings::Get{o.key}() const")
            out.append("{")
            if o.kind == "bool":
                out.append(f"    return GetOption(m_opt{o.key}, {args}) != 0;")
            else:
                out.append(f"    return GetOption(m_opt{o.key}, {args});")
            out.append("}")
            out.append("")
        if o.setter:
            out.append(f"bool CQVSettings::SetAndSave{o.key}(const {vtype}& value)")
            out.append("{")
            value = "static_cast<signed char>(value ? 1 : 0)" if o.kind == "bool" else "value"
            out.append(f"    return SetAndSaveOption(m_opt{o.key}, {value}, {args});")
            out.append("}")
            out.append("")

    out.append("void CQVSettings::DoUpdateOptions(const CQvDataOptions& options, const CSafeRegKey* userKey,")
    out.append("                                  const CQvOptionOverrideMap* overrides, const CSafeRegKey* policyKey,")
    out.append("                                  const CQvDataOptions* policyOptions)")
    out.append("{")
    out.append("    // A policy-only option never reads the options file or the per-user key,")
    out.append("    // whatever they hold under its name.")
    for o in options:
        if o.policy_only:
            out.append(f"    Update{o.key}(nullptr, nullptr, overrides, policyKey, policyOptions);")
        else:
            out.append(f"    Update{o.key}(&options, userKey, overrides, policyKey, policyOptions);")
    out.append("    UpdateDomainsEquiv(options);")
    out.append("}")
    out.append("")

    out.append("const QvOptionInfo g_aQvOptionTable[] = {")
    for o in options:
        cls, vtype, kind = KINDS[o.kind]
        int_default = 0 if o.kind == "str" else o.default
        str_default = ("u" + c_text(o.default)) if o.kind == "str" else "nullptr"
        getters = {"bool": "nullptr", "int": "nullptr", "str": "nullptr"}
        getters[o.kind] = f"&CQVSettings::Get{o.key}"
        out.append(f'    {{"{o.key}", "{o.section}", EnQvOptionKind::{kind}, EnQvOptionSource::{SOURCES[o.source]}, '
                   f'{int_default}, {str_default}, {"true" if o.setter else "false"}, '
                   f'{getters["bool"]}, {getters["int"]}, {getters["str"]}}},')
    out.append("};")
    out.append(f"const int g_nQvOptionTable = {len(options)};")
    out.append("")
    out.append("const QvOptionInfo* CQVSettings::GetOptionTable(int& count)")
    out.append("{")
    out.append("    count = g_nQvOptionTable;")
    out.append("    return g_aQvOptionTable;")
    out.append("}")
    write_if_changed(path, "\n".join(out) + "\n")


def write_if_changed(path, text):
    # An unchanged header keeps its time stamp, so nothing that includes it is
    # rebuilt for an edit of a meaning column.
    try:
        with open(path, encoding="utf-8") as f:
            if f.read() == text:
                return
    except FileNotFoundError:
        pass
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)


def main():
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    options = parse(sys.argv[1])
    write_inc(options, sys.argv[2])
    write_cpp(options, sys.argv[3])


if __name__ == "__main__":
    main()
