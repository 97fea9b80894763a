#!/usr/bin/env python3
"""Writes fakeplay_entries.inc: one logging definition per player library
entry listed in platform/PlayM4.h and platform/VendorPlay.h. Run it again
when those lists change:  python3 gen_fakeplay.py <repo root>"""
import os
import re
import sys

root = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "../../..")

# Entries that do more than log and answer: bodies using the parameter names.
SPECIAL = {
    "GetPort": "if (fake::Answer(\"GetPort\", 1)) { *pPort = fake::Answer(\"GetPort.port\", 0); return TRUE; } return FALSE;",
    "GetPictureSize": "if (!fake::Answer(\"GetPictureSize\", 1)) return FALSE; *pWidth = fake::Answer(\"width\", 704); *pHeight = fake::Answer(\"height\", 576); return TRUE;",
    "GetColor": "return fake::GetColor(pBrightness, pContrast, pSaturation, pHue);",
    "SetColor": "fake::SetColor(nBrightness, nContrast, nSaturation, nHue); return TRUE;",
    "GetVolume": "return static_cast<DWORD>(fake::Answer(\"volume\", 0));",
    "SetVolume": "fake::SetAnswer(\"volume\", nVolume); return TRUE;",
    "GetKeyFramePos": "if (!fake::Answer(\"GetKeyFramePos\", 1)) return FALSE; pPos->nFilePos = fake::Answer(\"GetKeyFramePos.pos\", 0); return TRUE;",
    "GetNextKeyFramePos": "if (!fake::Answer(\"GetNextKeyFramePos\", 1)) return FALSE; pPos->nFilePos = fake::Answer(\"GetNextKeyFramePos.pos\", 0); return TRUE;",
    "GetJPEG": "return fake::FillPicture(pJpeg, nBufSize, pJpegSize);",
    "SetFileEndCallback": "fake::SetFileEnd(nPort, reinterpret_cast<void*>(fnFileEnd), pUser); return TRUE;",
    "SetFileEndCallBack": "fake::SetFileEnd(nPort, reinterpret_cast<void*>(fnFileEnd), pUser); return TRUE;",
    "SetFileEndMsg": "fake::SetFileEndMsg(nPort, hWnd, nMsg); return TRUE;",
}
# Integer answers that default to 0 rather than TRUE.
ZERO = {"GetLastError", "GetSourceBufferRemain", "GetDisplayType", "GetFileHeadLength",
        "GetPlayPos", "GetCaps"}

def entries(path):
    text = open(path).read().replace("\\\n", " ")
    found = []
    for m in re.finditer(r"\b(?:X|OPT)\(\s*(\w+)\s*,\s*(\w+)\s*,\s*\(([^()]*)\)\s*\)", text):
        name, result, params = m.group(1), m.group(2), " ".join(m.group(3).split())
        if name != "name" and name not in [f[0] for f in found]:
            found.append((name, result, params))
    return found

def names(params):
    return [p.strip().split()[-1].lstrip("*") for p in params.split(",") if p.strip()]

def definition(name, result, params):
    args = names(params)
    log = "fake::Log(\"%s\"%s);" % (name, "".join(", " + a for a in args))
    if name in SPECIAL:
        body = SPECIAL[name].replace("; ", ";\n  ").replace("} return", "}\n  return")
    else:
        body = "return static_cast<%s>(fake::Answer(\"%s\", %d));" % (result, name, 0 if name in ZERO else 1)
    unused = "".join("(void)%s; " % a for a in args)
    return ("#ifndef FAKE_DROP_%s\nFAKE_EXPORT %s FAKE_NAME(%s)(%s) {\n  %s%s\n  %s\n}\n#endif\n"
            % (name, result, name, params, unused, log, body))

out = ["// Written by gen_fakeplay.py from the player entry lists; do not edit.\n"]
out.append("#if defined(FAKEPLAY_PLAYM4)\n")
for e in entries(os.path.join(root, "platform/PlayM4.h")):
    out.append(definition(*e))
out.append("#else\n")
for e in entries(os.path.join(root, "platform/VendorPlay.h")):
    out.append(definition(*e))
out.append("#endif\n")
open(os.path.join(os.path.dirname(os.path.abspath(__file__)), "fakeplay_entries.inc"), "w").write("".join(out))
