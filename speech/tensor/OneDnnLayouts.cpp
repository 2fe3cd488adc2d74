/*
 * Provides one shared oneDNN CPU engine and remembers the weight layouts the library picks. A
 * layout is asked for once per combination of sizes and data types, then answered from a map.
 */
#include "speech/tensor/OneDnnLayouts.h"

#include <map>
#include <mutex>
#include <tuple>

#include "speech/tensor/CpuClass.h"

namespace tovik::speech {

using dnnl::memory;

dnnl::engine& cpuEngine() {
  // The cap reaches oneDNN before anything of it runs.
  static dnnl::engine engine = (cpuClass(), dnnl::engine(dnnl::engine::kind::cpu, 0));
  return engine;
}

memory::desc packedWeightsLayout(std::int64_t rows, std::int64_t n, std::int64_t k, memory::data_type x,
                                 memory::data_type w, memory::data_type y) {
  using Key = std::tuple<std::int64_t, std::int64_t, std::int64_t, memory::data_type, memory::data_type, memory::data_type>;
  static std::mutex mutex;
  static std::map<Key, memory::desc> layouts;
  const Key key{rows, n, k, x, w, y};
  // Held through the library call too, so threads with the same key do not both work it out.
  std::lock_guard lock(mutex);
  if (auto it = layouts.find(key); it != layouts.end()) return it->second;
  memory::desc ad({rows, k}, x, memory::dims{k, 1});
  // Only the weights leave their layout open; x and the result are fixed as dense rows.
  memory::desc bd({k, n}, w, memory::format_tag::any);
  memory::desc cd({rows, n}, y, memory::dims{n, 1});
  dnnl::matmul::primitive_desc pd(dnnl::matmul::desc(ad, bd, cd), cpuEngine());
  return layouts.emplace(key, pd.weights_desc()).first->second;
}

}  // namespace tovik::speech
