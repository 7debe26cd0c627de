// Loading libcurl when the first download needs it rather than with the module: the library
// and what it pulls in (TLS, HTTP/2, name lookup) cost more to load than a warm answer from a
// fresh copy costs in all. Private to the POSIX adapter.
#pragma once

// Loads libcurl and resolves the functions the adapter calls; returns true when they are all
// there. Loads once; later calls answer the first one's outcome until CurlLibraryUnload. The
// library, once loaded, stays mapped until the process ends.
bool CurlLibraryLoad();

// Lets the library go: its functions are no longer called, though its code stays mapped. No
// operation when it was never loaded.
void CurlLibraryUnload();
