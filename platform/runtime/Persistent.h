// Persistent.h — objects that can copy their state from one another.
#pragma once

#include "Object.h"

class TPersistent : public TObject {
public:
    // Copies the state of `source` into this object. The default asks `source` to assign
    // itself to this object; classes that know neither side raise EConvertError
    // "Cannot assign a <source class or nil> to a <this class>".
    virtual void Assign(const TPersistent *source);

protected:
    // Copies this object's state into `dest`; the default raises the assignment error.
    virtual void AssignTo(TPersistent *dest) const;
    [[noreturn]] void AssignError(const TPersistent *source) const;
};
