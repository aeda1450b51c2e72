#!/usr/bin/python3
"""Drives Chromium through chromedriver as a person would: the first page is
opened, then buttons and links are clicked. After each step it prints one
line: the address the browser shows, " | ", and the text of its page with
its line breaks as " / ".

usage: drive_browser.py CHROMIUM CHROMEDRIVER PROFILE STEPS
STEPS is JSON: [{"open": url}, {"click": element id}, {"wait": seconds}]
"""
import json
import os
import sys
import time

from selenium import webdriver
from selenium.common.exceptions import WebDriverException
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.by import By


def settle(driver, before, seconds=5.0):
    """Waits until a click's navigation (if any) has loaded."""
    end = time.time() + seconds
    while time.time() < end:
        try:
            if driver.current_url != before and driver.execute_script("return document.readyState") == "complete":
                return
        except WebDriverException:
            pass
        time.sleep(0.05)


def main():
    chromium, chromedriver, profile, steps = sys.argv[1], sys.argv[2], sys.argv[3], json.loads(sys.argv[4])
    options = webdriver.ChromeOptions()
    options.binary_location = chromium
    for arg in ("--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
                "--disable-background-networking", "--disable-component-update", "--disable-sync",
                "--user-data-dir=" + profile):
        options.add_argument(arg)
    if os.geteuid() == 0:
        options.add_argument("--no-sandbox")
    driver = webdriver.Chrome(service=Service(chromedriver), options=options)
    try:
        for step in steps:
            if "open" in step:
                driver.get(step["open"])
            elif "click" in step:
                before = driver.current_url
                driver.find_element(By.ID, step["click"]).click()
                settle(driver, before)
            elif "wait" in step:
                time.sleep(step["wait"])
            text = driver.find_element(By.TAG_NAME, "body").text.replace("\n", " / ")
            print(driver.current_url + " | " + text, flush=True)
    finally:
        driver.quit()


if __name__ == "__main__":
    main()
