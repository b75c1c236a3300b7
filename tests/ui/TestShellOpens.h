// TestShellOpens.h — a stand-in for the shell's open call (set with obSetShellExecuteFunc)
// that records what it was asked to open instead of starting a browser.
#pragma once

#include <string>
#include <vector>

namespace test_shell {

// Each open as "file" or "file params", in order.
inline std::vector<std::wstring> &Opened() {
    static std::vector<std::wstring> opened;
    return opened;
}

inline bool RecordOpen(const std::wstring &file, const std::wstring &params) {
    Opened().push_back(params.empty() ? file : file + L" " + params);
    return true;
}

} // namespace test_shell
