// The functions the host calls, with the host's own names and C linkage. Each may be called
// from any thread at any time. The data calls (GetTitle, GetHeadline, GetImage) take the
// system-wide lock, so they run one at a time across every thread and process of the user; the
// text a data call answers stays as it is until the same thread's next data call (message texts
// and the discovery answers while the module is loaded).
#pragma once

extern "C" {

// "GetTitle|GetHeadline|GetImage": the data functions this module offers.
const char* init(void);

// The description of the parameter of the function called name, ending with '|'; the empty
// text for a function without one. NULL reads as the empty text.
const char* getparam(const char* name);

// The current feed's display name, or a message. param is ignored.
const char* GetTitle(const char* param);

// The param-th headline of the current feed as title "%l" link, the empty text, or a message.
// NULL reads as the empty text.
const char* GetHeadline(const char* param);

// The path of the local copy of the current feed's picture, or a message. param is ignored.
const char* GetImage(const char* param);
}
