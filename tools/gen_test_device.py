#!/usr/bin/env python3
"""Generates the method layer of the test device from the MinGW d3d9.h.

Writes engine/testsupport/Devices/TestDeviceGenerated.h and .cpp:
  * CRecordingDevice9 / CRecordingDirect3D9: record every call (arguments,
    result, created object) into a CDeviceCallLog, apply injected faults and
    forward to a target object (a real one or a fake);
  * CDefaultDevice9 / CDefaultDirect3D9: every method answers D3D_OK (or zero)
    and touches nothing; the fakes derive from them and override what they model.

Run it again when the interfaces grow:
    python3 tools/gen_test_device.py [path/to/d3d9.h]
"""

import os
import re
import sys

HEADER = "/usr/share/mingw-w64/include/d3d9.h"
ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
OUT_DIR = os.path.join(ROOT, "engine", "testsupport", "Devices")
SECTION = "// " + "-" * 64 + " %s\n"

INTERFACES = [
    # interface, object name in the log, recording class, default class
    ("IDirect3DDevice9", "Device", "CRecordingDevice9", "CDefaultDevice9"),
    ("IDirect3D9", "Direct3D", "CRecordingDirect3D9", "CDefaultDirect3D9"),
]

# Arguments recorded by value from arrays: method -> {parameter index: C++ expression}
# (the expression may use the parameter names p0, p1, ... of the generated method).
ARRAY_ARGS = {
    "SetClipPlane": {1: "ToArgFloats({p1}, 4)"},
    "SetVertexShaderConstantF": {1: "ToArgFloats({p1}, {p2} * 4)"},
    "SetPixelShaderConstantF": {1: "ToArgFloats({p1}, {p2} * 4)"},
    "SetVertexShaderConstantI": {1: "ToArgInts({p1}, {p2} * 4)"},
    "SetPixelShaderConstantI": {1: "ToArgInts({p1}, {p2} * 4)"},
    "SetVertexShaderConstantB": {1: "ToArgInts({p1}, {p2})"},
    "SetPixelShaderConstantB": {1: "ToArgInts({p1}, {p2})"},
    "Clear": {1: "ToArgRects({p1}, {p0})"},
}

SKIPPED = {"QueryInterface", "AddRef", "Release"}


def read_interface(text, name):
    match = re.search(r"DECLARE_INTERFACE_\(%s\s*,\s*\w+\)\s*\{(.*?)\n\};" % name, text, re.S)
    if not match:
        sys.exit("interface %s not found" % name)
    body = re.sub(r"/\*.*?\*/", "", match.group(1), flags=re.S)
    methods = []
    for decl in body.split("PURE;"):
        decl = " ".join(decl.split())
        if not decl:
            continue
        m = re.match(r"STDMETHOD_\(\s*([^,]+?)\s*,\s*(\w+)\s*\)\s*\((.*)\)$", decl)
        if m:
            ret, method, params = m.group(1), m.group(2), m.group(3)
        else:
            m = re.match(r"STDMETHOD\(\s*(\w+)\s*\)\s*\((.*)\)$", decl)
            if not m:
                sys.exit("cannot read declaration: " + decl)
            ret, method, params = "HRESULT", m.group(1), m.group(2)
        if method in SKIPPED:
            continue
        methods.append((ret, method, parse_params(params)))
    return methods


def parse_params(params):
    params = params.strip()
    params = re.sub(r"^THIS_\s*", "", params)
    if params in ("THIS", ""):
        return []
    types = []
    for raw in params.split(","):
        tokens = re.findall(r"\w+|\*", raw)
        tokens = [t for t in tokens if t != "struct"]
        if len(tokens) > 1 and tokens[-1] != "*" and tokens[-2] != "const":
            tokens = tokens[:-1]  # drop the parameter name; the generator names its own
        words = [t for t in tokens if t != "*"]
        stars = tokens.count("*")
        types.append(" ".join(words) + "*" * stars)
    return types


def is_interface_out(ptype):
    return re.match(r"^I\w+\*\*$", ptype.replace(" ", "")) is not None


def default_return(ret):
    if ret == "HRESULT":
        return "D3D_OK"
    if ret == "void":
        return None
    if ret in ("float",):
        return "0.0f"
    return "%s{}" % ret


def signature(ret, method, params, cls=None, with_names=True):
    args = ", ".join("%s p%d" % (t, i) if with_names else t for i, t in enumerate(params))
    qual = (cls + "::") if cls else ""
    return "%s WINAPI %s%s(%s)" % (ret, qual, method, args)


def arg_expr(method, index, params):
    names = {"p%d" % i: "p%d" % i for i in range(len(params))}
    special = ARRAY_ARGS.get(method, {})
    if index in special:
        return special[index].format(**names)
    return "ToArg(p%d)" % index


def recording_body(obj, ret, method, params):
    lines = []
    args = ", ".join(arg_expr(method, i, params) for i in range(len(params)))
    call_args = ", ".join("p%d" % i for i in range(len(params)))
    lines.append('    const std::size_t call = m_log->Begin("%s", this, "%s", {%s});' % (obj, method, args))
    if ret == "HRESULT":
        outs = [i for i, t in enumerate(params) if is_interface_out(t)]
        lines.append('    HRESULT hr;')
        lines.append('    if (const std::optional<HRESULT> fault = m_log->TakeFault("%s", "%s"))' % (obj, method))
        lines.append('    {')
        lines.append('        hr = *fault;')
        for i in outs:
            lines.append('        if (p%d)' % i)
            lines.append('            *p%d = nullptr;' % i)
        lines.append('    }')
        lines.append('    else')
        lines.append('        hr = m_target->%s(%s);' % (method, call_args))
        out = "p%d && SUCCEEDED(hr) ? static_cast<const void*>(*p%d) : nullptr" % (outs[-1], outs[-1]) if outs else "nullptr"
        lines.append('    m_log->Finish(call, hr, %s);' % out)
        lines.append('    return hr;')
    elif ret == "void":
        lines.append('    m_target->%s(%s);' % (method, call_args))
        lines.append('    m_log->Finish(call, D3D_OK, nullptr);')
    else:
        lines.append('    const %s result = m_target->%s(%s);' % (ret, method, call_args))
        lines.append('    m_log->Finish(call, D3D_OK, nullptr);')
        lines.append('    return result;')
    return "\n".join(lines)


def generate(text):
    h = []
    cpp = []
    banner = ("// Generated by tools/gen_test_device.py from the method list of d3d9.h.\n"
              "// Edit the generator, not this file.\n")
    h.append(banner)
    h.append("#pragma once\n")
    h.append('#include "Devices/DeviceCallLog.h"\n')
    h.append("#include <d3d9.h>\n")
    h.append("#include <memory>\n")
    h.append("namespace TestSupport\n{")
    sections = [cls for _, _, rec_cls, def_cls in INTERFACES for cls in (rec_cls, def_cls)]
    cpp.append(banner + "//\n// Index of this file:\n" + "".join("//   %s\n" % s for s in sections))
    cpp.append('#include "Devices/TestDeviceGenerated.h"\n')
    cpp.append("#include <optional>\n")
    cpp.append("namespace TestSupport\n{")

    for iface, obj, rec_cls, def_cls in INTERFACES:
        methods = read_interface(text, iface)
        h.append("// Records each call in the log, applies injected faults and forwards the")
        h.append("// rest to the target. Reference counting is left to the derived class.")
        h.append("class %s : public %s\n{" % (rec_cls, iface))
        h.append("public:")
        h.append("    %s(%s* target, std::shared_ptr<CDeviceCallLog> log);" % (rec_cls, iface))
        h.append("    virtual ~%s();" % rec_cls)
        h.append("    %s(const %s&) = delete;" % (rec_cls, rec_cls))
        h.append("    %s& operator=(const %s&) = delete;\n" % (rec_cls, rec_cls))
        h.append("    %s* Target() const { return m_target; }" % iface)
        h.append("    CDeviceCallLog& Log() const { return *m_log; }")
        h.append("    const std::shared_ptr<CDeviceCallLog>& SharedLog() const { return m_log; }\n")
        for ret, method, params in methods:
            h.append("    %s override;" % signature(ret, method, params))
        h.append("\nprotected:")
        h.append("    %s* m_target;" % iface)
        h.append("    std::shared_ptr<CDeviceCallLog> m_log;")
        h.append("};\n")

        h.append("// Answers every call with D3D_OK or zero and changes nothing: the base of the")
        h.append("// fakes, which override what they model. Reference counting is left to the")
        h.append("// derived class.")
        h.append("class %s : public %s\n{" % (def_cls, iface))
        h.append("public:")
        h.append("    %s() = default;" % def_cls)
        h.append("    virtual ~%s() = default;" % def_cls)
        h.append("    %s(const %s&) = delete;" % (def_cls, def_cls))
        h.append("    %s& operator=(const %s&) = delete;\n" % (def_cls, def_cls))
        for ret, method, params in methods:
            h.append("    %s override;" % signature(ret, method, params, with_names=False))
        h.append("};\n")

        cpp.append(SECTION % rec_cls)
        cpp.append("%s::%s(%s* target, std::shared_ptr<CDeviceCallLog> log)" % (rec_cls, rec_cls, iface))
        cpp.append("    : m_target(target), m_log(std::move(log))\n{")
        cpp.append("    m_target->AddRef();\n}\n")
        cpp.append("%s::~%s()\n{\n    m_target->Release();\n}\n" % (rec_cls, rec_cls))
        for ret, method, params in methods:
            cpp.append(signature(ret, method, params, rec_cls))
            cpp.append("{")
            cpp.append(recording_body(obj, ret, method, params))
            cpp.append("}\n")
        cpp.append(SECTION % def_cls)
        for ret, method, params in methods:
            cpp.append(signature(ret, method, params, def_cls, with_names=False))
            value = default_return(ret)
            cpp.append("{")
            if value is not None:
                cpp.append("    return %s;" % value)
            cpp.append("}\n")

    h.append("}  // namespace TestSupport")
    cpp.append("}  // namespace TestSupport")
    return "\n".join(h) + "\n", "\n".join(cpp) + "\n"


def main():
    path = sys.argv[1] if len(sys.argv) > 1 else HEADER
    with open(path, encoding="utf-8", errors="replace") as f:
        text = f.read()
    header, source = generate(text)
    with open(os.path.join(OUT_DIR, "TestDeviceGenerated.h"), "w") as f:
        f.write(header)
    with open(os.path.join(OUT_DIR, "TestDeviceGenerated.cpp"), "w") as f:
        f.write(source)


if __name__ == "__main__":
    main()
