#pragma once

namespace kiv::check {

// A visitor made of lambdas, one per alternative of the variant it visits.
template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

}  // namespace kiv::check
