#pragma once
// The one bound on column numbers that every reader of stored or received data applies.

namespace lintra {

// No room holds anywhere near this many columns; a larger id or number in a file is damage, and
// refusing it keeps every "+ 1" on column numbers far from overflow.
inline constexpr int kMaxColumnNumber = 1'000'000;

}  // namespace lintra
