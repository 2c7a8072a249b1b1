"""The tracker's part of the module: the foreground stage and the tracker on NumPy frames."""
import ast
import os

import numpy as np
import pytest

import vistel


def frames(count, w=96, h=64):
    """A grey floor, then two light blocks on it running at each other, 3 pixels a frame."""
    for k in range(count):
        f = np.full((h, w, 3), 90, np.uint8)
        if k > 0:
            f[24:36, 4 + 3 * k:14 + 3 * k] = 220
            f[26:38, w - 14 - 3 * k:w - 4 - 3 * k] = 210
        yield k, f


def test_pipeline_follows_regions_under_lasting_ids():
    p = vistel.TrackPipeline(96, 64, min_hits=2)
    first = {}
    for k, f in frames(10):
        tracks = p.process(f, k / 30)
        assert tracks.shape[1] == len(vistel.Tracker.COLUMNS)
        if k >= 3:
            seen = tracks[tracks[:, vistel.Tracker.COLUMNS.index("detection")] >= 0]
            assert len(seen) == 2
            for row in seen:
                side = row[1] < 48
                first.setdefault(side, row[0])
                assert first[side] == row[0], "each block keeps its id"
    regions = p.regions
    assert regions.shape == (2, len(vistel.TrackPipeline.REGION_COLUMNS))
    # The filled areas of the 10 x 12 blocks, their corners rounded off by the opening.
    assert set(regions[:, 6]) == {116.0}
    assert p.mask.shape == (64, 96) and p.cleaned_mask.dtype == np.uint8
    record = p.records()[0]
    assert set(record) >= {"id", "center", "velocity", "box", "occluded", "inside"}
    assert p.outline(0).shape[1] == 2


def test_bad_frames_raise_and_change_nothing():
    p = vistel.TrackPipeline(96, 64)
    with pytest.raises(TypeError):
        p.process(np.zeros((64, 96, 3), np.float32), 0.0)
    with pytest.raises(ValueError):
        p.process(np.zeros((64, 95, 3), np.uint8), 0.0)
    with pytest.raises(ValueError):
        vistel.TrackPipeline(96, 64, model="nope")
    with pytest.raises(ValueError):
        vistel.Tracker().update(np.zeros((3, 4)), 0.0)
    assert p.last_id == 0


def test_foreground_and_tracker_apart():
    fg = vistel.Foreground(96, 64, model="mog2")
    tracker = vistel.Tracker(min_hits=1, smooth=(1.0, 0.05))
    for k, f in frames(6):
        mask = fg.apply(f)
        assert mask.shape == (64, 96)
        ys, xs = np.nonzero(mask)
        regions = np.array([[xs.mean(), ys.mean()]]) if len(xs) else np.zeros((0, 2))
        tracks = tracker.update(regions, k / 30)
    assert fg.frames == 6
    assert tracker.last_id >= 1 and len(tracks) >= 1


@pytest.mark.parametrize("cls", [vistel.Foreground, vistel.Tracker, vistel.TrackPipeline])
def test_every_public_name_has_a_docstring_and_a_stub(cls):
    with open(os.path.join(os.path.dirname(vistel.__file__), "vistel.pyi")) as f:
        stub = ast.parse(f.read())
    node = next(n for n in stub.body if isinstance(n, ast.ClassDef) and n.name == cls.__name__)
    stubbed = {n.name for n in node.body if isinstance(n, ast.FunctionDef)}
    stubbed |= {n.target.id for n in node.body if isinstance(n, ast.AnnAssign)}
    public = {n for n in dir(cls) if not n.startswith("_")}
    assert stubbed == public | {"__init__"}
    for name in public | {"__init__"}:
        if not name.isupper():
            assert getattr(cls, name).__doc__.strip(), name
    assert cls.__doc__.strip()
