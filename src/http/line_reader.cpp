#include "http/line_reader.hpp"

namespace ombrix::http {

// The reader is a template so that it can be fed from memory as well; this is the one the
// server runs.
template class BasicLineReader<Connection>;

} // namespace ombrix::http
