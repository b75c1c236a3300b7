/*
 * Assign hands the copying to the source's AssignTo, whose default calls back into the
 * destination's AssignError. That throws EConvertError naming both classes, or nil for a null
 * source.
 */
#include "Persistent.h"

#include "Exceptions.h"
#include "Format.h"

namespace {
const wchar_t kAssignError[] = L"Cannot assign a %s to a %s";
}

void TPersistent::Assign(const TPersistent *source) {
    if (source)
        source->AssignTo(this);
    else
        AssignError(nullptr);
}

void TPersistent::AssignTo(TPersistent *dest) const { dest->AssignError(this); }

void TPersistent::AssignError(const TPersistent *source) const {
    throw EConvertError(Format(kAssignError, source ? source->ClassName() : std::wstring(L"nil"), ClassName()));
}
