#pragma once
// The HTTP transport over libcurl: any method, TLS peers verified, redirects
// followed (http and https only) with the final response's headers kept.

#include "platform/http/http_transport.h"

// The process's one libcurl transport (libcurl is opened and set up at the
// first request; without it every request is refused).
HttpTransport& Http_CurlTransport();
