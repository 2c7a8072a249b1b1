// NumPy arrays out of the engine's buffers and records, and injection sources into it.
#include <climits>
#include <string>

#include "binding.h"

namespace binding {

py::array imageView(EngineHandle& e, unsigned char* ImageStore::*image, bool rgb)
{
    requireOpen(e);
    auto store = e.images();
    const py::ssize_t h = e.height(), w = e.width();
    std::vector<py::ssize_t> shape{h, w}, strides{w, 1};
    if (rgb) {
        shape = {h, w, 3};
        strides = {3 * w, 3, 1};
    }
    py::capsule keeper(new std::shared_ptr<ImageStore>(store),
        [](void* p) { delete static_cast<std::shared_ptr<ImageStore>*>(p); });
    py::array view(py::dtype::of<std::uint8_t>(), shape, strides, (*store).*image, keeper);
    py::detail::array_proxy(view.ptr())->flags &= ~py::detail::npy_api::NPY_ARRAY_WRITEABLE_;
    return view;
}

// The glob of every record of the glob pixel list: a record with the first-marker bit (1,
// or 3 for a glob of one pixel) opens the next glob.
std::vector<int> globOfRecords(const std::vector<GlobPixel>& pixels)
{
    std::vector<int> glob(pixels.size());
    int g = -1;
    for (std::size_t i = 0; i < pixels.size(); ++i) {
        if (pixels[i].marker & 1) ++g;
        glob[i] = g;
    }
    return glob;
}

py::array pointArray(const std::vector<GlobPoint>& points)
{
    py::array_t<GlobPoint> a(py::ssize_t(points.size()));
    if (!points.empty())
        std::memcpy(a.mutable_data(), points.data(), points.size() * sizeof(GlobPoint));
    return std::move(a);
}

std::vector<GlobPixel> copyPixels(Vistel& v)
{
    return std::vector<GlobPixel>(v.globPixels(), v.globPixels() + v.globPixelsCount());
}

py::array pixelArray(const std::vector<GlobPixel>& pixels)
{
    std::vector<int> glob = globOfRecords(pixels);
    std::vector<GlobPoint> points(pixels.size());
    for (std::size_t i = 0; i < pixels.size(); ++i) points[i] = {pixels[i].x, pixels[i].y, glob[i]};
    return pointArray(points);
}

// Edge points are sampled from the glob pixel list in its order, so each one is found by
// walking that list forward; a point not found there (none is) gets glob -1.
py::array edgeArray(const GlobList& list)
{
    std::vector<int> glob = globOfRecords(list.pixels);
    std::vector<GlobPoint> points(list.edges.size());
    std::size_t at = 0;
    for (std::size_t k = 0; k < list.edges.size(); ++k) {
        const EdgePoint& p = list.edges[k];
        std::size_t i = at;
        while (i < list.pixels.size() && (list.pixels[i].x != p.x || list.pixels[i].y != p.y)) ++i;
        if (i < list.pixels.size()) {
            points[k] = {p.x, p.y, glob[i]};
            at = i + 1;
        } else {
            points[k] = {p.x, p.y, -1};
        }
    }
    return pointArray(points);
}

Source injectionSource(const char* op, py::handle obj, int channels)
{
    std::string expected = std::string(op) +
        "() expects a C-contiguous numpy.ndarray of dtype uint8 and shape (height, width, " +
        std::to_string(channels) + ")";
    if (!py::isinstance<py::array>(obj))
        throw py::type_error(expected + ", got " + std::string(py::str(py::type::of(obj))));
    auto a = py::reinterpret_borrow<py::array>(obj);
    py::dtype dt = a.dtype();
    if (dt.kind() != 'u' || dt.itemsize() != 1 || dt.has_fields())
        throw py::type_error(expected + ", got dtype " + std::string(py::str(dt)));
    std::string shape =
        py::str(py::tuple(py::cast(std::vector<py::ssize_t>(a.shape(), a.shape() + a.ndim()))));
    if (a.ndim() != 3 || a.shape(2) != channels)
        throw py::value_error(expected + ", got shape " + shape);
    if (!(a.flags() & py::array::c_style))
        throw py::value_error(
            expected + ", got a non-contiguous array (numpy.ascontiguousarray makes one)");
    if (a.shape(0) > INT_MAX || a.shape(1) > INT_MAX)
        throw py::value_error(expected + " with sides up to 2147483647, got shape " + shape);
    return {a, int(a.shape(1)), int(a.shape(0))};
}

} // namespace binding
