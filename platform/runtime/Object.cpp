#include "Object.h"

#include "Boundary.h"
#include "Finally.h"

#include <cxxabi.h>
#include <cstdlib>
#include <typeinfo>

// An owner going out of scope cannot pass a refusal on: the object stays alive, as the
// refusal asks, and the application's handler hears of it.
void TObjectDeleter::operator()(TObject *obj) const noexcept {
    obRouteExceptions([obj] { Destroy(obj); });
}

void TObjectDeleter::Destroy(TObject *obj) {
    if (!obj) return;
    obj->BeforeDestruction();
    DeleteOnly(obj);
}

void TObjectDeleter::DestroyLastFirst(TObject *const *objects, std::size_t count) {
    std::size_t prepared = count; // objects[prepared..count) are ready to go
    auto release = obScopeExit([&] {
        for (std::size_t i = prepared; i < count; ++i) DeleteOnly(objects[i]);
    });
    while (prepared > 0) {
        objects[prepared - 1]->BeforeDestruction();
        --prepared;
    }
}

void TObjectDeleter::DeleteOnly(TObject *obj) noexcept { delete obj; }

void FreeObject(TObject *obj) { TObjectDeleter::Destroy(obj); }

std::wstring TObject::ClassName() const {
    const char *mangled = typeid(*this).name();
    int status = 0;
    char *demangled = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
    std::string name = status == 0 && demangled ? demangled : mangled;
    std::free(demangled);
    if (auto angle = name.find('<'); angle != std::string::npos) name.erase(angle);
    if (auto scope = name.rfind("::"); scope != std::string::npos) name.erase(0, scope + 2);
    return std::wstring(name.begin(), name.end());
}
