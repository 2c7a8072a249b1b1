// vistel.TrackPipeline: vistel-track's path from frames to tracks, on RGB frames given as
// arrays.
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "track_binding.h"

namespace binding {

namespace {

// Wraps the whole path from frame to tracks as one Python class. The constructor gathers the
// settings of the stages and checks them before the pipeline is built. Each process call then
// takes one frame through the pipeline, which keeps the results of that frame. The properties,
// records and outline read that kept state without computing a new frame, so they describe the
// latest process call. The arrays handed out are copies, so a later frame does not change them.
const char* kPipelineDoc = R"(vistel-track's default path from frames to tracks.

TrackPipeline(width, height, model="gauss", history=300, threshold=16.0, shadows=False,
open=1, close=2, min_area=60, max_area=0, join=0, stay=5.0, max_jump=40.0, min_hits=3,
keep=10, smooth=None). process(frame, time) runs the foreground stage on an RGB frame
(uint8, (height, width, 3)), cleans the mask (an opening and a closing of those radii),
finds its regions by filled area (pieces nearer than join pixels are one), tracks them, and
returns the tracks (columns Tracker.COLUMNS). A track that moved is held in the
foreground (the background does not learn under it) until it has stood still for stay
seconds. mask and cleaned_mask are the last masks, regions the last regions (columns
TrackPipeline.REGION_COLUMNS), records() the tracks as dicts.)";

struct PyPipeline {
    std::unique_ptr<TrackPipeline> p;
};

using PipelineClass = py::class_<PyPipeline>;

// TrackPipeline(...): the settings of every stage, checked.
void bindMaking(PipelineClass& pipeline)
{
    // The checks raise before the pipeline is made, so a wrong argument leaves no half-built
    // object. The returned unique_ptr passes ownership to the Python object.
    pipeline.def(
        py::init([](int width, int height, const std::string& model, int history, float threshold,
                     bool shadows, int open, int close, int minArea, int maxArea, int join,
                     double stay, float maxJump, int minHits, int keep, py::object smooth) {
            checkFrameSize(width, height);
            PipelineSettings s;
            s.foreground = foregroundSettings(model, history, threshold, shadows);
            // Both limits are inclusive: 0 and 64 pass, while -1 and 65 raise.
            if (open < 0 || close < 0 || open > 64 || close > 64)
                throw py::value_error("open and close must be 0 to 64");
            if (minArea < 0 || maxArea < 0 || join < 0 || join > 256)
                throw py::value_error("min_area, max_area must be 0 or more, join 0 to 256");
            // Written as a negation so that NaN is refused too: NaN >= 0 is false and raises,
            // whereas a test for stay < 0 would let it through.
            if (!(stay >= 0)) throw py::value_error("stay must be 0 or more");
            // Filled by position, and all five are ints, so a swapped pair would still compile:
            // keep the order of the struct's fields. The defaults give {1, 2, 60, 0, 0}.
            s.regions = {open, close, minArea, maxArea, join};
            s.stay = stay;
            s.tracker = trackerSettings(maxJump, minHits, keep, smooth);
            auto p = std::make_unique<PyPipeline>();
            p->p.reset(new TrackPipeline(s, width, height));
            return p;
        }),
        py::arg("width"), py::arg("height"), py::arg("model") = "gauss", py::arg("history") = 300,
        py::arg("threshold") = 16.0f, py::arg("shadows") = false, py::arg("open") = 1,
        py::arg("close") = 2, py::arg("min_area") = 60, py::arg("max_area") = 0,
        py::arg("join") = 0, py::arg("stay") = 5.0, py::arg("max_jump") = 40.0f,
        py::arg("min_hits") = 3, py::arg("keep") = 10, py::arg("smooth") = py::none());
}

// process(): one frame through every stage, and the tracks.
void bindProcess(PipelineClass& pipeline)
{
    pipeline.def(
        "process",
        [](PyPipeline& p, const py::object& frame, double time) {
            // The frame must match the size fixed at construction. The local keeps the array alive
            // while process reads through its raw pointer.
            const auto rgb = frameArgument(frame, p.p->width(), p.p->height(), 3, "frame");
            p.p->process(rgb.data(), time);
            // The same array that the tracks property builds, so a caller can use either after
            // this call.
            return trackArray(p.p->tracker());
        },
        py::arg("frame"), py::arg("time"),
        "One RGB frame and its time (seconds); returns the tracks.");
}

// The last frame's results: tracks, regions, masks, outlines and the highest id.
void bindResults(PipelineClass& pipeline)
{
    pipeline
        .def(
            "records", [](const PyPipeline& p) { return trackRecords(p.p->tracker()); },
            "The last tracks as dicts.")
        .def_property_readonly(
            "tracks", [](const PyPipeline& p) { return trackArray(p.p->tracker()); },
            "The last tracks (columns Tracker.COLUMNS).")
        .def_property_readonly(
            "regions", [](const PyPipeline& p) { return regionArray(p.p->detections()); },
            "The last frame's regions (columns REGION_COLUMNS).")
        .def_property_readonly(
            "mask",
            [](const PyPipeline& p) { return maskArray(p.p->mask(), p.p->width(), p.p->height()); },
            "The last frame's foreground mask, before cleaning.")
        .def_property_readonly(
            "cleaned_mask",
            [](const PyPipeline& p) {
                // The cleaned mask is held by the region stage, while the mask before cleaning
                // comes from the pipeline itself.
                return maskArray(p.p->regions().cleanedMask(), p.p->width(), p.p->height());
            },
            "The last frame's mask after the opening and the closing.")
        .def(
            "outline",
            [](const PyPipeline& p, int region, int step) {
                std::vector<int> xy;
                // region counts from 0 in the last frame's detections, the rows of the regions
                // property: with 3 regions, 0 to 2 pass and 3 raises IndexError. An index kept
                // from an earlier frame may name another region or none. The size is cast to int
                // so that the comparison stays signed.
                if (region < 0 || region >= int(p.p->detections().size()))
                    throw py::index_error("no region " + std::to_string(region));
                p.p->regions().outline(region, step, xy);
                // xy holds x and y in turn, so 10 ints become shape (5, 2). A new array is laid
                // out row by row, the same order as xy, which lets one memcpy fill it.
                py::array_t<int> out({py::ssize_t(xy.size() / 2), py::ssize_t(2)});
                // An empty outline returns shape (0, 2) without the copy, because an empty
                // vector's data() may be null and memcpy does not allow a null pointer even for
                // zero bytes.
                if (!xy.empty())
                    std::memcpy(out.mutable_data(), xy.data(), xy.size() * sizeof(int));
                return out;
            },
            py::arg("region"), py::arg("step") = 1,
            "Region's outer boundary, every step-th point, as an (N, 2) array of x, y.")
        .def_property_readonly(
            "last_id", [](const PyPipeline& p) { return p.p->tracker().lastId(); },
            "The highest id given so far, 0 for none.");
}

} // namespace

void bindTrackPipeline(py::module_& m)
{
    PipelineClass pipeline(m, "TrackPipeline", kPipelineDoc);
    bindMaking(pipeline);
    bindProcess(pipeline);
    bindResults(pipeline);
    // Set on the class, so scripts can read the column names without making a pipeline.
    pipeline.attr("REGION_COLUMNS") = regionColumns();
}

} // namespace binding
