/*
 * Turns a foreground mask into measured regions with OpenCV: find() cleans the mask, labels its
 * connected parts, measures them and keeps those within the area limits. The cleaned mask, the
 * label image and the tables between labels and regions stay in Work, where regionAt, outline and
 * quad read them, so a region index belongs to the latest find(). outline and quad trace the
 * boundary anew from those kept pixels on each call. setAreasOfGlobs stands apart and shares none
 * of this state.
 */
#include "regions.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include <opencv2/imgproc.hpp>

#include "vistel.h"

namespace {

cv::Mat disc(int radius)
{
    // The odd side gives the kernel a centre pixel to anchor on: radius 2 makes it 5 x 5.
    return cv::getStructuringElement(cv::MORPH_ELLIPSE, cv::Size(2 * radius + 1, 2 * radius + 1));
}

// Twice the signed area; positive for a polygon that runs clockwise on the picture (y down).
long long twiceArea(const std::vector<cv::Point>& p)
{
    // The shoelace sum stays in whole numbers, so its sign is exact. (0,0), (2,0), (2,2), (0,2)
    // add 0, 4, 4 and 0: 8, twice the area of 4.
    long long s = 0;
    for (size_t i = 0, n = p.size(); i < n; ++i) {
        const cv::Point& a = p[i];
        const cv::Point& b = p[(i + 1) % n];
        s += (long long)a.x * b.y - (long long)b.x * a.y;
    }
    return s;
}

} // namespace

struct RegionFinder::Work {
    cv::Mat openKernel, closeKernel, joinKernel;
    cv::Mat clean, joined, labels, stats, centroids;
    std::vector<int> labelToRegion; // per label, its region index or -1
    std::vector<int> regionLabel;   // per region, its label
    std::vector<cv::Rect> regionBox;
    std::vector<long long> sumX, sumY;
    std::vector<int> area, minX, minY, maxX, maxY;
};

RegionFinder::RegionFinder(const RegionSettings& settings, int width, int height)
    : settings_(settings)
    , width_(std::max(1, width))
    , height_(std::max(1, height))
    , work_(new Work)
{
    // Writes into work_, so it has to run after the initialisers.
    makeKernels();
    Work& w = *work_;
    // With both images zeroed, regionAt and cleanedMask can be called before the first find():
    // they report no region and an empty mask.
    w.clean = cv::Mat::zeros(height_, width_, CV_8UC1);
    w.labels = cv::Mat::zeros(height_, width_, CV_32SC1);
}

void RegionFinder::setSettings(const RegionSettings& settings)
{
    settings_ = settings;
    makeKernels();
}

void RegionFinder::makeKernels()
{
    settings_.open = std::max(0, settings_.open);
    settings_.close = std::max(0, settings_.close);
    settings_.minArea = std::max(0, settings_.minArea);
    settings_.maxArea = std::max(0, settings_.maxArea);
    settings_.join = std::max(0, settings_.join);
    Work& w = *work_;
    w.openKernel = settings_.open ? disc(settings_.open) : cv::Mat();
    w.closeKernel = settings_.close ? disc(settings_.close) : cv::Mat();
    // Each piece is widened by half the join distance, rounded up, so two pieces meet in the
    // middle of the gap: join 5 gives radius 3.
    w.joinKernel = settings_.join ? disc((settings_.join + 1) / 2) : cv::Mat();
}

// Defined here because unique_ptr needs the complete Work to delete it.
RegionFinder::~RegionFinder() = default;

// Points into the kept image, not a copy, so the contents hold only until the next find().
const uint8_t* RegionFinder::cleanedMask() const { return work_->clean.data; }

void RegionFinder::find(const uint8_t* mask, std::vector<Detection>& out)
{
    Work& w = *work_;
    out.clear();
    w.regionLabel.clear();
    w.regionBox.clear();
    // Wraps the caller's bytes without copying; the const_cast only satisfies cv::Mat's
    // constructor, as the mask is just read.
    const cv::Mat in(height_, width_, CV_8UC1, const_cast<uint8_t*>(mask));
    cv::compare(in, 0, w.clean, cv::CMP_NE);
    // Border pixels outside count as background for the opening and as selected for the
    // closing, so neither eats into a region at the picture's edge.
    if (settings_.open)
        cv::morphologyEx(w.clean, w.clean, cv::MORPH_OPEN, w.openKernel, cv::Point(-1, -1), 1,
            cv::BORDER_CONSTANT, cv::Scalar(0));
    if (settings_.close)
        cv::morphologyEx(w.clean, w.clean, cv::MORPH_CLOSE, w.closeKernel, cv::Point(-1, -1), 1,
            cv::BORDER_REPLICATE);

    // The count includes the background, label 0, so regions have labels 1 to labels - 1.
    int labels = 0;
    if (settings_.join) {
        // Labels of the widened mask; the measures count the cleaned pixels only.
        cv::dilate(w.clean, w.joined, w.joinKernel);
        labels = cv::connectedComponents(w.joined, w.labels, 8, CV_32S);
        w.area.assign(labels, 0);
        w.sumX.assign(labels, 0);
        w.sumY.assign(labels, 0);
        // INT_MAX and -1 lose to any pixel's coordinates, so a label's first pixel sets all four
        // sides of its box.
        w.minX.assign(labels, INT_MAX);
        w.minY.assign(labels, INT_MAX);
        w.maxX.assign(labels, -1);
        w.maxY.assign(labels, -1);
        for (int y = 0; y < height_; ++y) {
            const uint8_t* c = w.clean.ptr<uint8_t>(y);
            const int* l = w.labels.ptr<int>(y);
            for (int x = 0; x < width_; ++x) {
                if (!c[x]) continue;
                const int k = l[x];
                ++w.area[k];
                w.sumX[k] += x;
                w.sumY[k] += y;
                w.minX[k] = std::min(w.minX[k], x);
                w.maxX[k] = std::max(w.maxX[k], x);
                w.minY[k] = std::min(w.minY[k], y);
                w.maxY[k] = std::max(w.maxY[k], y);
            }
        }
    } else {
        labels =
            cv::connectedComponentsWithStats(w.clean, w.labels, w.stats, w.centroids, 8, CV_32S);
    }

    // The background and the labels dropped by the area limits keep -1, which regionAt passes on.
    w.labelToRegion.assign(std::max(labels, 1), -1);
    for (int k = 1; k < labels; ++k) {
        Detection d{};
        if (settings_.join) {
            // The centroid divides by the area, so a label without cleaned pixels must not get
            // that far.
            if (w.area[k] == 0) continue;
            d.area = w.area[k];
            d.x = float(double(w.sumX[k]) / d.area);
            d.y = float(double(w.sumY[k]) / d.area);
            d.minX = w.minX[k];
            d.minY = w.minY[k];
            d.maxX = w.maxX[k];
            d.maxY = w.maxY[k];
        } else {
            const int* s = w.stats.ptr<int>(k);
            d.area = s[cv::CC_STAT_AREA];
            d.minX = s[cv::CC_STAT_LEFT];
            d.minY = s[cv::CC_STAT_TOP];
            // Boxes hold their last column and row inclusively: left 10 and width 5 give maxX 14.
            d.maxX = d.minX + s[cv::CC_STAT_WIDTH] - 1;
            d.maxY = d.minY + s[cv::CC_STAT_HEIGHT] - 1;
            d.x = float(w.centroids.at<double>(k, 0));
            d.y = float(w.centroids.at<double>(k, 1));
        }
        // Both limits are inclusive: with minArea 60 a region of 60 pixels stays.
        if (d.area < settings_.minArea) continue;
        if (settings_.maxArea > 0 && d.area > settings_.maxArea) continue;
        d.pixels = d.area;
        // Taken before the push, this is the index d is about to get. regionLabel, regionBox and
        // out must grow together, since they share it.
        w.labelToRegion[k] = int(out.size());
        w.regionLabel.push_back(k);
        w.regionBox.push_back(cv::Rect(d.minX, d.minY, d.maxX - d.minX + 1, d.maxY - d.minY + 1));
        out.push_back(d);
    }
}

int RegionFinder::regionAt(int x, int y) const
{
    const Work& w = *work_;
    if (x < 0 || y < 0 || x >= width_ || y >= height_) return -1;
    // The cleaned mask is tested first because, with join set, labels also cover the pixels added
    // by widening, which belong to no region.
    if (!w.clean.at<uint8_t>(y, x)) return -1;
    const int k = w.labels.at<int>(y, x);
    return k > 0 && k < int(w.labelToRegion.size()) ? w.labelToRegion[k] : -1;
}

namespace {

// The outer boundary of the pixels of label k (that are selected in clean) within box:
// the longest one when the region has several pieces, in picture coordinates.
std::vector<cv::Point> boundary(const cv::Mat& labels, const cv::Mat& clean, int k, cv::Rect box)
{
    // Both tests are needed: the box may hold other regions' pixels, and with join set the label
    // also covers widened ones. Passing box.tl() below moves the contours back to picture
    // coordinates.
    cv::Mat piece = (labels(box) == k) & clean(box);
    std::vector<std::vector<cv::Point>> contours;
    cv::findContours(piece, contours, cv::RETR_EXTERNAL, cv::CHAIN_APPROX_NONE, box.tl());
    std::vector<cv::Point> best;
    for (auto& c : contours)
        if (c.size() > best.size()) best.swap(c);
    return best;
}

// Clockwise on the picture, starting at the point that comes first in scan order.
void clockwiseFromFirst(std::vector<cv::Point>& p)
{
    if (p.empty()) return;
    if (twiceArea(p) < 0) std::reverse(p.begin(), p.end());
    const auto first = std::min_element(p.begin(), p.end(),
        [](cv::Point a, cv::Point b) { return a.y != b.y ? a.y < b.y : a.x < b.x; });
    // Rotating changes only the starting point; the order around the boundary stays as set above.
    std::rotate(p.begin(), first, p.end());
}

} // namespace

void RegionFinder::outline(int r, int step, std::vector<int>& xy) const
{
    xy.clear();
    const Work& w = *work_;
    if (r < 0 || r >= int(w.regionLabel.size())) return;
    std::vector<cv::Point> b = boundary(w.labels, w.clean, w.regionLabel[r], w.regionBox[r]);
    clockwiseFromFirst(b);
    // A step of 0 would keep the loop below from advancing. Ten points at step 4 give points 0, 4
    // and 8.
    step = std::max(1, step);
    for (size_t i = 0; i < b.size(); i += size_t(step)) {
        xy.push_back(b[i].x);
        xy.push_back(b[i].y);
    }
}

bool RegionFinder::quad(int r, int xy[8]) const
{
    const Work& w = *work_;
    if (r < 0 || r >= int(w.regionLabel.size())) return false;
    const std::vector<cv::Point> b = boundary(w.labels, w.clean, w.regionLabel[r], w.regionBox[r]);
    if (b.empty()) return false;
    std::vector<cv::Point> hull;
    cv::convexHull(b, hull, true);
    // The hull thinned until at most four corners are left.
    std::vector<cv::Point> corners = hull;
    // Each round simplifies the full hull again, with a tolerance of 1, 1.5, 2.25 and so on, so
    // errors do not build up from round to round. A hull of four points or fewer skips the loop.
    for (double epsilon = 1.0; corners.size() > 4; epsilon *= 1.5)
        cv::approxPolyDP(hull, corners, epsilon, true);
    // Fewer than four: the hull point that adds the most area goes in where it adds it.
    while (corners.size() < 4) {
        // Starting at -1 lets even a trial of area 0 win, so every round inserts a point and the
        // loop ends. A one-pixel region comes out as the same corner four times.
        long long bestArea = -1;
        size_t bestAt = 0;
        cv::Point bestPoint = corners.back();
        for (const cv::Point& h : hull)
            for (size_t at = 0; at <= corners.size(); ++at) {
                std::vector<cv::Point> trial = corners;
                trial.insert(trial.begin() + long(at), h);
                // The absolute value is compared because the direction of the corners is only
                // settled after this loop.
                const long long a = std::llabs(twiceArea(trial));
                if (a > bestArea) {
                    bestArea = a;
                    bestAt = at;
                    bestPoint = h;
                }
            }
        corners.insert(corners.begin() + long(bestAt), bestPoint);
    }
    if (twiceArea(corners) < 0) std::reverse(corners.begin(), corners.end());
    // The smallest x + y counts as nearest the top-left: of (10, 4) and (3, 6), with sums 14 and
    // 9, the second comes first.
    const auto first = std::min_element(corners.begin(), corners.end(),
        [](cv::Point a, cv::Point c) { return a.x + a.y < c.x + c.y; });
    std::rotate(corners.begin(), first, corners.end());
    for (int k = 0; k < 4; ++k) {
        xy[2 * k] = corners[k].x;
        xy[2 * k + 1] = corners[k].y;
    }
    return true;
}

void setAreasOfGlobs(const uint8_t* mask, int width, int height, const GlobPixel* pixels,
    int pixelCount, std::vector<Detection>& detections)
{
    if (detections.empty() || !mask || !pixels || width <= 0 || height <= 0) return;
    const cv::Mat in(height, width, CV_8UC1, const_cast<uint8_t*>(mask));
    cv::Mat selected, labels, stats, centroids;
    cv::compare(in, 0, selected, cv::CMP_NE);
    const int count =
        cv::connectedComponentsWithStats(selected, labels, stats, centroids, 4, CV_32S);
    // Pixels with bit 0 of marker set are paired with the detections in turn, so both lists must
    // run in the same order.
    size_t g = 0;
    for (int i = 0; i < pixelCount && g < detections.size(); ++i) {
        if (!(pixels[i].marker & 1)) continue;
        const int x = pixels[i].x, y = pixels[i].y;
        // A pixel outside the picture or on background gives area 0 but still uses up its
        // detection, which keeps the later pairs aligned. Detections left over when the list ends
        // keep their old area.
        int area = 0;
        if (x >= 0 && y >= 0 && x < width && y < height) {
            const int k = labels.at<int>(y, x);
            if (k > 0 && k < count) area = stats.at<int>(k, cv::CC_STAT_AREA);
        }
        detections[g++].area = area;
    }
}
