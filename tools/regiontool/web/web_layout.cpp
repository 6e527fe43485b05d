/*
 * Fills path patterns in one pass: HIT_PATH with x = 3 and y = 5 gives hit/3-5.js, and a key
 * without a value leaves nothing behind.
 */
#include "web/web_layout.h"

std::string sitePath(const char* pattern, std::initializer_list<PathValue> values) {
    std::string path;
    for (const char* at = pattern; *at; ++at) {
        if (at[0] != '{' || !at[1] || at[2] != '}') {
            path += *at;
            continue;
        }
        for (const PathValue& value : values)
            if (value.key == at[1]) path += std::to_string(value.value);
        at += 2;
    }
    return path;
}
