#pragma once

namespace lintra {

// One visitor from several lambdas, for std::visit over the closed families.
template <class... Ts>
struct overloaded : Ts... {
    using Ts::operator()...;
};
template <class... Ts>
overloaded(Ts...) -> overloaded<Ts...>;

}  // namespace lintra
