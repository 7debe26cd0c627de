#!/usr/bin/env bash
# The tests labelled threads (threads of one host calling the module at once), built with
# ThreadSanitizer: a data race or a lock misused halts the process that made it, so the test
# that drove it fails. Only what those tests need is built (the target rdfticker_threads_tests).
# The runs go without address randomisation: this compiler's ThreadSanitizer cannot map its
# shadow memory under a kernel that randomises with more bits than it expects.
set -euo pipefail
cmake --preset tsan >/dev/null
cmake --build --preset tsan -j"$(nproc)"
setarch "$(uname -m)" -R ctest --preset tsan -j"$(nproc)"
