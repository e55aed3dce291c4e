// Runs of a command given many data sets, made side by side: at most
// |jobs| at once, begun in the order the data sets were given, each handed
// on in that order once it and every run before it are done. A signal to
// end the program, held meanwhile, lets the runs begun go to their end and
// begins no other.
#pragma once

#include <cstddef>
#include <functional>

namespace rollshear {

// Calls |run|(i) for i from 0 on, on up to |jobs| threads (on the caller's
// alone for one), and |finished|(i) on the caller's thread, in order. Ends
// early, without calling |finished| for the runs not begun, once
// |endAsked| says so. Returns how many runs were handed on.
std::size_t RunSideBySide(std::size_t count, int jobs, const std::function<void(std::size_t)>& run,
                          const std::function<void(std::size_t)>& finished, const std::function<bool()>& endAsked);

}  // namespace rollshear
