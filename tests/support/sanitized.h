// Whether this build runs under AddressSanitizer. Its checks of every string a search or copy
// is handed (the whole rest of a long text, at each call) make a linear pass over it quadratic,
// so what a timing test measures there is the checks, not the code: such tests skip.
#pragma once

#if defined(__SANITIZE_ADDRESS__)
const bool kSanitizedBuild = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
const bool kSanitizedBuild = true;
#else
const bool kSanitizedBuild = false;
#endif
#else
const bool kSanitizedBuild = false;
#endif
