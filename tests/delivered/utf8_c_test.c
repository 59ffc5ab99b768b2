/* Code-page conversion from a C program linked with libek.a and no C++
 * runtime. glibc's iconv loads its code-page modules at run time (a static
 * program from the target's gconv directory); where they are missing, as on
 * Android or under another C library, a conversion must give null, never
 * crash, and UTF-8 must still work since it needs no module.
 *   utf8_c_test              prints every conversion; each gives its text
 *                            or null, and the UTF-8 ones work
 *   utf8_c_test no-modules   requires null for the code pages that need a
 *                            module */
#include <stdio.h>
#include <string.h>

#include "ek/ek_os.h"

int main(int argc, char **argv) {
    static const struct {
        int page;
        const char *in;
        const char *utf8; /* the result with the modules; NULL: always null */
        int needs_module;
    } cases[] = {
        {437, "\x82t\x82", "\xc3\xa9t\xc3\xa9", 1}, {932, "\x82\xa0", "\xe3\x81\x82", 1},
        {936, "\xc4\xe3", "\xe4\xbd\xa0", 1},       {950, "\xa4\xa4", "\xe4\xb8\xad", 1},
        {65001, "caf\xc3\xa9", "caf\xc3\xa9", 0},   {65001, "\xff", NULL, 0},
    };
    const int no_modules = argc == 2 && strcmp(argv[1], "no-modules") == 0;
    int failed = 0;
    if (argc > 2 || (argc == 2 && !no_modules))
        return 2;
    for (unsigned i = 0; i < sizeof cases / sizeof cases[0]; i++) {
        char *out = ek_os_utf8_string_create(cases[i].in, cases[i].page);
        int ok;
        if (cases[i].needs_module && no_modules)
            ok = out == NULL;
        else if (cases[i].needs_module) /* whether the modules load is the target's matter */
            ok = out == NULL || strcmp(out, cases[i].utf8) == 0;
        else if (cases[i].utf8 == NULL)
            ok = out == NULL;
        else
            ok = out != NULL && strcmp(out, cases[i].utf8) == 0;
        printf("%d:%s%s\n", cases[i].page, out ? out : "(null)", ok ? "" : "  <- wrong");
        failed |= !ok;
        ek_os_utf8_string_delete(&out);
    }
    return failed;
}
