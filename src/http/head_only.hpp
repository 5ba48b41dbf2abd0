#pragma once

namespace ombrix::http {

// Whether a response is its head alone (the answer to HEAD) or its head and then its body.
enum class HeadOnly : bool { no, yes };

} // namespace ombrix::http
