// ORB.Utils.Registry.h — registry wrappers that never raise. A key of 0 (nullptr) stands for
// "no key": every function accepts it and then fails quietly, so a caller can chain an open
// and its reads without checking in between.
#pragma once

#include "Handles.h"

#include <cstdint>
#include <functional>
#include <string>
#include <windows.h>

// Access rights the library opens keys with.
constexpr REGSAM obRegAccessRead = KEY_READ;
constexpr REGSAM obRegAccessReadWrite = KEY_READ | KEY_SET_VALUE | KEY_CREATE_SUB_KEY;
constexpr REGSAM obRegAccessFull = KEY_ALL_ACCESS; // used when creating

// Opening and closing. Root is a predefined or open key, SubKey a path below it; every open
// returns the key or 0.
HKEY obRegOpen(HKEY root, const std::wstring &subKey, REGSAM access);
HKEY obRegOpenRead(HKEY root, const std::wstring &subKey);
bool obRegTryOpenRead(HKEY root, const std::wstring &subKey, HKEY &key); // key is 0 when False
// Creates (or opens) the key with full access, non-volatile, default security; view is 0 (the
// process's own) or the registry view to create it in (KEY_WOW64_32KEY, KEY_WOW64_64KEY).
HKEY obRegCreateKey(HKEY root, const std::wstring &subKey, REGSAM view = 0);
// Opens with read and write access; when that fails and canCreate is set, creates the key.
HKEY obRegOpenWrite(HKEY root, const std::wstring &subKey, bool canCreate);
void obRegClose(HKEY key); // nothing for 0

// Values. A read gives the value only when it has the expected type: a REG_DWORD of 4 bytes
// for numbers; REG_SZ or REG_EXPAND_SZ (returned unexpanded) for strings. Otherwise the
// default, or an empty string.
int32_t obRegReadInt(HKEY key, const std::wstring &name, int32_t defaultValue);
std::wstring obRegReadStr(HKEY key, const std::wstring &name);
// Opens for reading, reads, closes; an empty string on any failure.
std::wstring obRegQueryStr(HKEY root, const std::wstring &subKey, const std::wstring &name);
// Writes a REG_DWORD, or a REG_SZ including its terminating null. True on success.
bool obRegWriteInt(HKEY key, const std::wstring &name, int32_t value);
bool obRegWriteStr(HKEY key, const std::wstring &name, const std::wstring &value);

// Keys. obRegDeleteKey deletes one key that has no sub-keys.
bool obRegDeleteKey(HKEY key, const std::wstring &subKey);
// Deletes the key with all its sub-keys, depth first. False when root or subKey is empty;
// True when the key cannot be opened (there is nothing to delete); otherwise the result of
// deleting the key itself once its sub-keys are gone.
bool obRegDeleteKeyRecursive(HKEY root, const std::wstring &subKey);

// Calls proc with the name of every direct sub-key, in index order. False when the key cannot
// be opened.
using TORBRegEnumProc = std::function<void(const std::wstring &name)>;
bool obRegEnumKeys(HKEY root, const std::wstring &subKey, const TORBRegEnumProc &proc);
