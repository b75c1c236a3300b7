// ClassInfo.h — class references: a class named at run time, and its ancestry.
#pragma once

#include "Object.h"

#include <typeinfo>

// A class reference; nullptr is the nil class. Compare two references with SameClass
// (one class may have more than one type_info object on this platform).
using TClass = const std::type_info *;

template <typename T> TClass ClassOf() { return &typeid(T); }
// The object's own (most derived) class; nil for nullptr.
TClass ClassOf(const TObject *obj);

// The parent of a class: its first non-virtual base class as declared (the class it
// extends; interfaces and other virtual bases come after it by convention), else its
// first base. nil for a class without bases and for nil.
TClass ClassParent(TClass cls);

bool SameClass(TClass left, TClass right);
