// The target path of a run. It is built in a scratch buffer large enough for
// any combination of the arguments, so that a path too long for the target
// buffer is noticed and refused instead of cut short: a cut path can name
// another file, or the source itself.

#include <cstring>
#include <vector>

#include "ek/ek_path.h"
#include "wendle.h"

int32_t wendle_make_target(char *target, const char *source, const char *destination,
                           uint8_t operation) {
    std::memset(target, 0, kTargetCapacity);
    const size_t room =
        std::strlen(source) + (destination != nullptr ? std::strlen(destination) : 0);
    // Room for the arguments, a separator, ".gz", the NUL, and the slack that
    // ek_path_append_slash asks for.
    const size_t capacity = room + kTargetCapacity + 8;
    if (capacity > INT32_MAX)
        return EK_BUF_ERROR;
    std::vector<char> scratch(capacity, '\0');
    const auto cap = static_cast<int32_t>(capacity);

    if (operation == kWendleCompress) {
        (void)ek_path_combine(scratch.data(), source, cap);
        std::strcat(scratch.data(), ".gz");
    } else {
        if (destination != nullptr)
            (void)ek_path_combine(scratch.data(), destination, cap);
        const char *name = nullptr;
        if (ek_path_get_filename(source, &name) != EK_OK)
            name = source;
        (void)ek_path_combine(scratch.data(), name, cap);
        (void)ek_path_remove_extension(scratch.data());
    }

    const size_t length = std::strlen(scratch.data());
    if (length >= static_cast<size_t>(kTargetCapacity))
        return EK_BUF_ERROR;
    std::memcpy(target, scratch.data(), length);
    return EK_OK;
}

bool wendle_pending_name(char *name, size_t size) {
    return tool_pending_name(name, size, "wendle");
}
