#include "ClassInfo.h"

#include <cxxabi.h>

TClass ClassOf(const TObject *obj) { return obj ? &typeid(*obj) : nullptr; }

// The compiler describes every class by a type_info of one of three kinds: without bases,
// with one public non-virtual base at offset 0, or with a list of bases in declaration order.
TClass ClassParent(TClass cls) {
    if (auto single = dynamic_cast<const abi::__si_class_type_info *>(cls)) return single->__base_type;
    auto multiple = dynamic_cast<const abi::__vmi_class_type_info *>(cls);
    if (!multiple || multiple->__base_count == 0) return nullptr;
    for (unsigned i = 0; i < multiple->__base_count; ++i)
        if (!multiple->__base_info[i].__is_virtual_p()) return multiple->__base_info[i].__base_type;
    return multiple->__base_info[0].__base_type;
}

bool SameClass(TClass left, TClass right) { return left == right || (left && right && *left == *right); }
