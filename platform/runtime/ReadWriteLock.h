// ReadWriteLock.h — the read-write lock protocol and its simplest implementation.
#pragma once

#include <windows.h>

// Readers share, writers exclude, as an implementation decides. Every Begin is paired
// with its End on the same thread.
class IReadWriteSync {
public:
    virtual ~IReadWriteSync() = default;
    virtual void BeginRead() = 0;
    virtual void EndRead() = 0;
    virtual void BeginWrite() = 0;
    virtual void EndWrite() = 0;
};

// Readers and writers exclude each other alike. The owning thread may enter again (a
// handler called under the lock may register another handler) and must leave as often.
class TSimpleRWSync final : public IReadWriteSync {
public:
    TSimpleRWSync();
    ~TSimpleRWSync() override;
    TSimpleRWSync(const TSimpleRWSync &) = delete;
    TSimpleRWSync &operator=(const TSimpleRWSync &) = delete;

    void BeginRead() override;
    void EndRead() override;
    void BeginWrite() override;
    void EndWrite() override;

private:
    CRITICAL_SECTION FLock;
};
