// One owner for a resource of a C library: the object is released by the
// function given as a template argument when the holder goes out of scope,
// unless it was handed over with release().
//
// Like every header of this folder it needs no C++ runtime and defines
// nothing with external linkage (an unnamed namespace), so that the zstd
// module, which may import and export only a fixed list of symbols, can use
// it as freely as the library.
#ifndef EK_COMMON_HOLDER_H
#define EK_COMMON_HOLDER_H

namespace ek {
namespace {

// Free is called as Free(object) when it takes the object's pointer, or as
// Free(&pointer) for the library's own delete functions, which take the
// address of a handle and clear it. It is never called with null.
template <typename T, auto Free>
class Holder {
  public:
    Holder() = default;
    explicit Holder(T *object) : object_(object) {}
    ~Holder() { reset(); }

    Holder(const Holder &) = delete;
    Holder &operator=(const Holder &) = delete;
    Holder(Holder &&other) noexcept : object_(other.release()) {}
    Holder &operator=(Holder &&other) noexcept {
        if (this != &other)
            reset(other.release());
        return *this;
    }

    [[nodiscard]] T *get() const { return object_; }
    explicit operator bool() const { return object_ != nullptr; }

    // Gives up ownership without releasing the object.
    [[nodiscard]] T *release() {
        T *object = object_;
        object_ = nullptr;
        return object;
    }

    // Releases the object held so far and takes object instead.
    void reset(T *object = nullptr) {
        T *old = object_;
        object_ = object;
        if (old == nullptr)
            return;
        if constexpr (requires { Free(old); }) {
            (void)Free(old);
        } else {
            (void)Free(&old);
        }
    }

  private:
    T *object_ = nullptr;
};

}  // namespace
}  // namespace ek

#endif  // EK_COMMON_HOLDER_H
