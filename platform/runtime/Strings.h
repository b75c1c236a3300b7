// Strings.h — the platform's lists of strings, each string with an object: TStrings, the
// abstract list that controls and their owners assign to one another, and TStringList, the
// plain one that keeps its strings itself.
#pragma once

#include "Events.h"
#include "Persistent.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

class TStrings : public TPersistent {
public:
    virtual int32_t Count() const = 0;
    // The string at index; EListError "List index out of bounds (<index>)" outside.
    virtual std::wstring Get(int32_t index) const = 0;
    virtual TObject *GetItemObject(int32_t index) const = 0;
    virtual void Put(int32_t index, const std::wstring &s) = 0;
    virtual void PutObject(int32_t index, TObject *object) = 0;
    virtual void Insert(int32_t index, const std::wstring &s) = 0;
    virtual void Delete(int32_t index) = 0;
    virtual void Clear() = 0;
    virtual int32_t Capacity() const { return Count(); }
    virtual void SetCapacity(int32_t) {}

    std::wstring Strings(int32_t index) const { return Get(index); }
    TObject *Objects(int32_t index) const { return GetItemObject(index); }
    virtual int32_t Add(const std::wstring &s);
    int32_t AddObject(const std::wstring &s, TObject *object);
    void InsertObject(int32_t index, const std::wstring &s, TObject *object);
    void AddStrings(const TStrings *strings);
    // The first index of s, ignoring case; -1 when absent.
    virtual int32_t IndexOf(const std::wstring &s) const;
    // Every string followed by CR LF.
    std::wstring Text() const;
    // Replaces the list by the lines of text (CR LF, LF or CR end a line).
    void SetText(const std::wstring &text);

    // Changes inside a bracket are told once, when the outermost one ends.
    void BeginUpdate();
    void EndUpdate();
    int32_t UpdateCount() const { return FUpdateCount; }

    // From another TStrings: its strings and objects replace this list's (inside one update
    // bracket). Anything else is asked to assign itself (AssignTo).
    void Assign(const TPersistent *source) override;

protected:
    // Told when the first bracket opens (true) and the last one closes (false).
    virtual void SetUpdateState(bool) {}
    [[noreturn]] void Error(int32_t index) const;

private:
    int32_t FUpdateCount = 0;
};

class TStringList : public TStrings {
public:
    int32_t Count() const override { return static_cast<int32_t>(FItems.size()); }
    std::wstring Get(int32_t index) const override;
    TObject *GetItemObject(int32_t index) const override;
    void Put(int32_t index, const std::wstring &s) override;
    void PutObject(int32_t index, TObject *object) override;
    void Insert(int32_t index, const std::wstring &s) override;
    void Delete(int32_t index) override;
    void Clear() override;
    int32_t Capacity() const override { return static_cast<int32_t>(FItems.capacity()); }
    void SetCapacity(int32_t value) override;

    // Before and after each change outside an update bracket, and once at the end of one.
    const TNotifyEvent &OnChanging() const { return FOnChanging; }
    void SetOnChanging(TNotifyEvent handler) { FOnChanging = std::move(handler); }
    const TNotifyEvent &OnChange() const { return FOnChange; }
    void SetOnChange(TNotifyEvent handler) { FOnChange = std::move(handler); }

protected:
    void SetUpdateState(bool updating) override;

private:
    TNotifyEvent FOnChanging;
    TNotifyEvent FOnChange;
    void Changing();
    void Changed();
    void CheckIndex(int32_t index) const;
    std::vector<std::pair<std::wstring, TObject *>> FItems;
};
