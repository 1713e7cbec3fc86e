"""Headless Chromium through Selenium, for the tests that read qmview's
page as a person sees it. `chromium()` yields a browser, or None after
printing why none can start here (the reason a skipped check gives)."""
import contextlib
import os
import shutil
import tempfile


@contextlib.contextmanager
def chromium():
    try:
        from selenium import webdriver
        from selenium.webdriver.chrome.service import Service
    except ImportError:
        print("skipped in a browser: python3-selenium is not installed")
        yield None
        return
    binary, driver_path = shutil.which("chromium"), shutil.which("chromedriver")
    if not binary or not driver_path:
        print("skipped in a browser: chromium and chromium-driver are not installed")
        yield None
        return
    options = webdriver.ChromeOptions()
    options.binary_location = binary
    for flag in ("--headless", "--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking",
                 "--disable-component-update", "--disable-sync", "--window-size=1000,800"):
        options.add_argument(flag)
    if os.geteuid() == 0:
        options.add_argument("--no-sandbox")
    profile = tempfile.mkdtemp()
    options.add_argument(f"--user-data-dir={profile}")
    try:
        browser = webdriver.Chrome(service=Service(executable_path=driver_path), options=options)
    except Exception as e:  # noqa: BLE001 - any reason Chromium cannot start here
        print(f"skipped in a browser: Chromium does not start: {str(e).splitlines()[0]}")
        shutil.rmtree(profile, ignore_errors=True)
        yield None
        return
    try:
        yield browser
    finally:
        browser.quit()
        shutil.rmtree(profile, ignore_errors=True)
