#pragma once

#include <cstdint>
#include <oneapi/dnnl/dnnl.hpp>

namespace tovik::speech {

// The CPU engine every oneDNN product of the model runs on.
dnnl::engine& cpuEngine();

// The layout oneDNN's product of x [rows, k] (`x`) and wᵀ (`w`, weights [n, k]) into `y` reads
// its weights in, as chosen for `rows`; the library picks the same layout for every row count,
// so weights packed into it once serve all of them and no call repacks them. Two-dimensional:
// with a batch axis the library chose plain rows, which its AMX kernels do not read.
dnnl::memory::desc packedWeightsLayout(std::int64_t rows, std::int64_t n, std::int64_t k, dnnl::memory::data_type x,
                                       dnnl::memory::data_type w, dnnl::memory::data_type y);

}  // namespace tovik::speech
