/*
 * Maps reading and writing alike onto one critical section that lives as long as the object, so
 * readers also exclude each other.
 */
#include "ReadWriteLock.h"

TSimpleRWSync::TSimpleRWSync() { InitializeCriticalSection(&FLock); }
TSimpleRWSync::~TSimpleRWSync() { DeleteCriticalSection(&FLock); }

void TSimpleRWSync::BeginRead() { EnterCriticalSection(&FLock); }
void TSimpleRWSync::EndRead() { LeaveCriticalSection(&FLock); }
void TSimpleRWSync::BeginWrite() { EnterCriticalSection(&FLock); }
void TSimpleRWSync::EndWrite() { LeaveCriticalSection(&FLock); }
