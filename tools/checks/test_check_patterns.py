#!/usr/bin/env python3
"""The checker's own test: it plants one example of every banned pattern in a scratch tree,
beside code that only looks like them, and expects the checker to name each planted site with
its pattern, in one run, to name nothing else, and to pass once the allow-list holds them all.

    python3 tools/checks/test_check_patterns.py     # exit 1 when the checker misses or over-reaches
"""
import os
import re
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
CHECKER = os.path.join(HERE, "check_patterns.py")

# (the pattern a line must be reported under, or None, the line). Lines of a statement split
# over lines carry the pattern on their first line only.
PLANTED = [
    (None, "void Planted(HANDLE handle, HWND wnd, TControl *control, TStrings *list, IStream *stream) {"),
    ("catch-all", "    try { Work(); } catch (...) {}"),
    ("rethrow", "    try { Work(); } catch (const Exception &) { Log(); throw; }"),
    ("raw-release", "    CloseHandle(handle);"),
    ("com-reference", "    stream->AddRef();"),
    ("com-reference", "    stream->Release();"),
    ("std-mutex", "    std::mutex lock;"),
    ("thread-detach", "    std::thread([] { Work(); }).detach();"),
    ("thread-detach", "    worker.detach();"),
    (None, "    worker.join(); auto started = obStartThread([] { Work(); });"),
    (None, "    MSG msg;"),
    ("message-pump", "    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);"),
    ("get-message-loop", "    while (GetMessageW(&msg, nullptr, 0, 0) > 0) DispatchMessageW(&msg);"),
    ("get-proc-address", "    auto call = GetProcAddress(GetModuleHandleW(L\"user32.dll\"), \"MessageBoxW\");"),
    ("os-version", "    const DWORD version = GetVersion();"),
    ("os-version", "    OSVERSIONINFOW info{sizeof info}; GetVersionExW(&info);"),
    ("os-version", "    auto rtl = obGetApi<TRtlGetVersion>(L\"ntdll.dll\", \"RtlGetVersion\");"),
    ("os-version", "    VerifyVersionInfoW(&info, VER_MAJORVERSION, VerSetConditionMask(0, VER_MAJORVERSION, VER_EQUAL));"),
    ("window-procedure", "    SetWindowLongPtrW(wnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&Procedure));"),
    ("window-procedure", "    SetWindowLongPtrW(wnd,"),
    (None, "                      GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&Procedure));"),
    ("window-procedure", "    control->SetWindowProc([](TMessage &) {});"),
    ("update-bracket", "    list->BeginUpdate();"),
    (None, "    list->Add(L\"one\");"),
    (None, "    list->EndUpdate();"),
    (None, "}"),
    (None, "void TPlantedList::Fill() {"),
    ("update-bracket", "    BeginUpdate();"),
    ("update-bracket", "    TStrings::BeginUpdate();"),
    (None, "    EndUpdate();"),
    (None, "}"),
    ("unscoped-enum", "enum TPlanted { pOne, pTwo };"),
]

# The installer's changes by hand, banned only below setup/ (the same calls elsewhere are the
# library's own business, and the gate's home does them).
SETUP_PLANTED = [
    (None, "void PlantedActions(const std::wstring &a, const std::wstring &b, HKEY key) {"),
    ("setup-write", "    MoveFileExW(a.c_str(), b.c_str(), 0);"),
    ("setup-write", "    ::DeleteFileW(a.c_str());"),
    ("setup-write", "    obDeleteDirectory(a, true);"),
    ("setup-write", "    obForceDirectories(a);"),
    ("setup-write", "    CreateFileW(a.c_str(), GENERIC_WRITE, 0, nullptr,"),
    (None, "                CREATE_ALWAYS, 0, nullptr);"),
    ("setup-write", "    RegSetValueExW(key, L\"Name\", 0, REG_SZ, nullptr, 0);"),
    ("setup-write", "    obRegDeleteKeyRecursive(key, a);"),
    ("setup-write", "    auto stream = New<TORBFileStream>(a, fmCreate);"),
    ("setup-write", "    obShellCreateLink(a, b);"),
    ("setup-write", "    archive->Open(partName);"),
    ("setup-write", "    ini->UpdateFile();"),
    ("setup-write", "    list->SaveToFile(a);"),
    ("setup-write", "    TFileStream log(a, fmOpenReadWrite);"),
    ("setup-write", "    SHFileOperationW(&operation);"),
    ("setup-write", "    CreateHardLinkW(a.c_str(), b.c_str(), nullptr);"),
    ("setup-write", "    SetFileInformationByHandle(file, FileRenameInfo, &info, size);"),
    ("setup-write", "    RegCopyTreeW(key, nullptr, key);"),
    ("setup-write", "    WritePrivateProfileStringW(L\"S\", L\"K\", L\"V\", a.c_str());"),
    (None, "    archive->Open(SetupGate()->Create(partName));"),
    (None, "    TFileHandle read(CreateFileW(a.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));"),
    (None, "    SetupGate()->Move(a, b);"),
    (None, "    gate->Delete(a);"),
    (None, "}"),
]
SETUP_OUTSIDE = "void Library(const std::wstring &a) { obDeleteDirectory(a, true); MoveFileExW(a.c_str(), nullptr, 0); }\n"

# Code that only looks like a banned pattern: none of it may be reported.
LOOKALIKES = """// stream->Release(); CloseHandle(handle); throw; in a comment
/* GetVersionExW(&info); BeginUpdate(); */
void TOwnerUser::Run(TKernelHandle &handle, TInfo *info, TStrings *list, HWND wnd, IUnknown *unknown) {
    HANDLE raw = handle.Release();
    auto restore = obScopeExit([] {});
    restore.Release();
    unknown->_Release();
    std::wstring text = info->GetVersion() + Info().GetVersion();
    obWithUpdate(*list, [&] { list->Add(L"x"); });
    obWithCancelledUpdate(*list, [&] { list->Add(L"y"); });
    LONG_PTR procedure = GetWindowLongPtrW(wnd, GWLP_WNDPROC);
    SetWindowLongPtrW(wnd, GWLP_USERDATA, 0);
    MSG msg;
    PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE);
    const wchar_t *name = L"BeginUpdate(); throw;";
}
class TForwarding : public TStrings {
public:
    void BeginUpdate() override { FInner->BeginUpdate(); }
    virtual void EndUpdate() = 0;
    void SetWindowProc(TWndMethod value);
    std::wstring GetVersion() const;
    std::wstring FullVersion() const { return GetVersion() + L", built today"; }
    void CancelUpdate();
};
void TForwarding::SetWindowProc(TWndMethod value) { FMethod = value; }
void TColumns::BeginUpdate() {
    if (FTree) FTree->BeginUpdate();
    TCollection::BeginUpdate();
}
void TListeners::NotifyBeginUpdate() {
    Enum<IUpdateLock>([](IUpdateLock *lock) { lock->BeginUpdate(); });
}
enum class TScoped { sOne, sTwo };
"""

# A helper's own home may do its job: never reported.
HOMES = {
    "platform/runtime/Finally.h": "template <typename T> void Rethrow(T body) { try { body(); } catch (...) { throw; } }\n",
    "setup/gate/Setup.Gate.cpp": "bool Gate(const std::wstring &a) { return DeleteFileW(a.c_str()) != 0; }\n",
    "setup/gate/Setup.Gate.Internal.cpp": "bool Gone(HANDLE f, FILE_DISPOSITION_INFO &d) "
                                                "{ return SetFileInformationByHandle(f, FileDispositionInfo, &d, 1); }\n",
    "setup/gate/Setup.Gate.Registry.cpp": "void Key(HKEY k) { RegSetValueExW(k, L\"N\", 0, REG_SZ, nullptr, 0); }\n",
    "setup/gate/Setup.Gate.Replay.cpp": "bool Back(const std::wstring &a, const std::wstring &b) "
                                              "{ return MoveFileExW(a.c_str(), b.c_str(), 0) != 0; }\n",
    "platform/runtime/UpdateBracket.h": "template <typename T> void Bracket(T &t) { t.BeginUpdate(); t.EndUpdate(); }\n",
}

FINDING = re.compile(r"^(?P<path>[^:\s]+):(?P<line>\d+): (?:\[(?P<id>[\w-]+)\] )?")


def write(root, path, text):
    full = os.path.join(root, path)
    os.makedirs(os.path.dirname(full), exist_ok=True)
    with open(full, "w", encoding="utf-8") as f:
        f.write(text)


def run(root):
    result = subprocess.run([sys.executable, CHECKER, "--root", root], capture_output=True, text=True)
    return result.returncode, result.stdout, result.stderr


def findings(output):
    found = set()
    for line in output.splitlines():
        match = FINDING.match(line)
        if match:
            found.add((match.group("path"), int(match.group("line")), match.group("id") or "unscoped-enum"))
    return found


def main():
    failures = []
    with tempfile.TemporaryDirectory() as root:
        write(root, "ORB/Planted.cpp", "".join(line + "\n" for _, line in PLANTED))
        write(root, "tests/LookAlikes.cpp", LOOKALIKES)
        write(root, "setup/product/Planted.cpp", "".join(line + "\n" for _, line in SETUP_PLANTED))
        write(root, "ORB/Base/Library.cpp", SETUP_OUTSIDE)
        for path, text in HOMES.items():
            write(root, path, text)
        write(root, "tools/checks/allowlist.txt", "# empty\n")
        write(root, "tools/checks/unscoped_enums.txt", "# empty\n")

        expected = {("ORB/Planted.cpp", number, pid) for number, (pid, _) in enumerate(PLANTED, 1) if pid}
        expected |= {("setup/product/Planted.cpp", number, pid) for number, (pid, _) in enumerate(SETUP_PLANTED, 1) if pid}
        code, out, err = run(root)
        print(out, end="")
        print(err, end="")
        found = findings(out)
        for missed in sorted(expected - found):
            lines = SETUP_PLANTED if missed[0].startswith("setup/") else PLANTED
            failures.append(f"not reported: {missed[0]}:{missed[1]} [{missed[2]}] {lines[missed[1] - 1][1].strip()}")
        for extra in sorted(found - expected):
            failures.append(f"reported, but no site: {extra[0]}:{extra[1]} [{extra[2]}]")
        if code != 1:
            failures.append(f"the check ended with {code}, not 1, on the planted sites")
        reported = {pid for _, _, pid in found}
        for pid in sorted({pid for pid, _ in PLANTED + SETUP_PLANTED if pid} - reported):
            failures.append(f"the pattern {pid} named nothing")

        # Listed in the allow-lists, the same sites pass; one more than listed fails again.
        counts = {}
        for pid, _ in PLANTED:
            if pid and pid != "unscoped-enum":
                counts[pid] = counts.get(pid, 0) + 1
        setup_count = sum(1 for pid, _ in SETUP_PLANTED if pid)
        write(root, "tools/checks/allowlist.txt",
              "".join(f"{pid} ORB/Planted.cpp {count}\n" for pid, count in sorted(counts.items())) +
              f"setup-write setup/product/Planted.cpp {setup_count}\n")
        write(root, "tools/checks/unscoped_enums.txt", "ORB/Planted.cpp TPlanted\n")
        code, out, err = run(root)
        if code != 0:
            failures.append(f"with every planted site listed the check ended with {code}:\n{out}{err}")
        write(root, "tools/checks/allowlist.txt",
              "".join(f"{pid} ORB/Planted.cpp {count - (pid == 'rethrow')}\n" for pid, count in sorted(counts.items())) +
              f"setup-write setup/product/Planted.cpp {setup_count}\n")
        code, out, _ = run(root)
        if code != 1 or {pid for _, _, pid in findings(out)} != {"rethrow"}:
            failures.append(f"one site beyond its allowance: ended with {code}, reported:\n{out}")

    for failure in failures:
        print("test_check_patterns: " + failure, file=sys.stderr)
    if failures:
        return 1
    print(f"test_check_patterns: all {len(expected)} planted sites named, under {len(reported)} patterns; "
          "no look-alike named")
    return 0


if __name__ == "__main__":
    sys.exit(main())
