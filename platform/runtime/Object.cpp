#include "Object.h"

#include "Boundary.h"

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
