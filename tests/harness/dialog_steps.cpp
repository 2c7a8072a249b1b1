/*
 * Drives a modal dialog from GLib timers while the call that opened it is still blocked. run arms
 * a 50 ms step timer and a one-shot deadline, which share one Run on its stack, and then calls
 * openDialog. The timers fire inside the dialog's own main loop, and what they leave in Run
 * decides the result once the dialog has closed.
 */
#include "dialog_steps.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

namespace dialog_steps {

const char* const kTitle = "Camera settings";

xsession::Window dialogWindow()
{
    const std::vector<xsession::Window> named = xsession::windowsNamed(kTitle);
    return named.empty() ? 0 : named.front();
}

double previewMean(xsession::Window dialog)
{
    const xsession::Shot shot = xsession::screenshot(dialog);
    double sum = 0;
    int n = 0;
    for (int y = 50; y < 190; y++)
        for (int x = 70; x < 270; x++)
            if (shot.contains(x, y)) {
                const unsigned char* p = shot.at(x, y);
                sum += (p[0] + p[1] + p[2]) / 3.0;
                n++;
            }
    return n ? sum / n : -1;
}

namespace {

struct Run {
    const std::vector<Step>* steps;
    std::size_t next = 0;
    std::string seen;
    bool gaveUp = false;
};

gboolean takeStep(gpointer data)
{
    Run& r = *static_cast<Run*>(data);
    // An unfinished step is tried again at the next tick, with seen cleared first so that it holds
    // the latest look.
    if (r.next < r.steps->size()) {
        r.seen.clear();
        if ((*r.steps)[r.next].run(&r.seen)) r.next++;
    }
    return r.next < r.steps->size() ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
}

gboolean giveUp(gpointer data)
{
    GList* windows = gtk_window_list_toplevels();
    for (GList* w = windows; w; w = w->next)
        if (GTK_IS_DIALOG(w->data) &&
            g_strcmp0(gtk_window_get_title(GTK_WINDOW(w->data)), kTitle) == 0)
            gtk_dialog_response(GTK_DIALOG(w->data), GTK_RESPONSE_CANCEL);
    g_list_free(windows);
    static_cast<Run*>(data)->gaveUp = true;
    return G_SOURCE_REMOVE;
}

} // namespace

bool run(const std::vector<Step>& steps, const std::function<void()>& openDialog, int patienceMs)
{
    Run r;
    r.steps = &steps;
    const guint stepTimer = g_timeout_add(50, takeStep, &r);
    const guint deadline = g_timeout_add(patienceMs, giveUp, &r);
    openDialog();
    // A source that returned G_SOURCE_REMOVE is already gone, so each timer is removed here only
    // if it did not end itself.
    if (!r.gaveUp) g_source_remove(deadline);
    if (r.next < steps.size()) {
        g_source_remove(stepTimer);
        ADD_FAILURE() << "the dialog closed while waiting for " << steps[r.next].awaited
                      << "; last seen: " << r.seen;
    }
    return r.gaveUp;
}

} // namespace dialog_steps
