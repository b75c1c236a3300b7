// Events.h — how objects tell others that something happened. An event is a handler the
// object holds, exposed the one way: a getter named as the event (`OnChange()`) and a setter
// (`SetOnChange(handler)`); an unassigned handler is skipped.
#pragma once

#include <functional>

class TObject;

// The plain notification: the object it happened to.
using TNotifyEvent = std::function<void(TObject *sender)>;

// A parameterless method of an object, comparable by its code and object, for the places
// that remove handlers again by identity (a std::function cannot be compared):
//     TORBMethod method = obMethod<&TFoo::Bar>(foo);
struct TORBMethod {
    void (*Code)(void *data) = nullptr;
    void *Data = nullptr;

    explicit operator bool() const { return Code != nullptr; }
    void operator()() const { Code(Data); }
    bool operator==(const TORBMethod &) const = default;
};

template <auto Member> struct TORBMethodThunk;
template <typename C, void (C::*Member)()> struct TORBMethodThunk<Member> {
    static void Call(void *data) { (static_cast<C *>(data)->*Member)(); }
};
template <auto Member, typename C> TORBMethod obMethod(C *object) {
    return {&TORBMethodThunk<Member>::Call, static_cast<void *>(object)};
}
