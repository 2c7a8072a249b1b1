"""Headless Chromium driven by Selenium, for the page's tests, its benchmark and the
README's screenshot: a fresh profile each time, nothing fetched from elsewhere."""
import os
import shutil
import tempfile

from selenium import webdriver
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.actions.action_builder import ActionBuilder


class Browser:
    def __init__(self, width=1280, height=1000):
        chromium = shutil.which("chromium") or shutil.which("chromium-browser")
        chromedriver = shutil.which("chromedriver")
        if not chromium or not chromedriver:
            raise RuntimeError("chromium and chromedriver must be on PATH "
                               "(Debian: chromium, chromium-driver)")
        self.profile = tempfile.mkdtemp(prefix="vistel-chromium-")
        options = webdriver.ChromeOptions()
        options.binary_location = chromium
        for a in ["--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
                  "--disable-background-networking", "--disable-component-update",
                  "--disable-sync", "--user-data-dir=" + self.profile,
                  "--window-size=%d,%d" % (width, height)]:
            options.add_argument(a)
        if os.geteuid() == 0:
            options.add_argument("--no-sandbox")  # Chromium's sandbox refuses root
        self.driver = webdriver.Chrome(service=Service(chromedriver), options=options)

    def quit(self):
        try:
            self.driver.quit()
        finally:
            shutil.rmtree(self.profile, ignore_errors=True)

    def page(self, name):
        """A value of window.vistelPage (see page.js)."""
        return self.driver.execute_script("return window.vistelPage." + name)

    def screen_point(self, x, y):
        """Where picture pixel (x, y) of the page's canvas is in the window."""
        left, top, w, h, pw, ph = self.driver.execute_script(
            "const r = document.getElementById('view').getBoundingClientRect();"
            "return [r.left, r.top, r.width, r.height, vistelPage.width, vistelPage.height];")
        return int(round(left + x / pw * w)), int(round(top + y / ph * h))

    def drag(self, points):
        """The pointer pressed at the first picture point, moved through the others,
        released at the last: real pointer events on the canvas."""
        actions = ActionBuilder(self.driver)
        pointer = actions.pointer_action
        pointer.move_to_location(*self.screen_point(*points[0]))
        pointer.pointer_down()
        for p in points[1:]:
            pointer.move_to_location(*self.screen_point(*p))
        pointer.pointer_up()
        actions.perform()
