#!/usr/bin/python3
"""The web admin in a real browser, as a person uses it.

Headless Chromium, driven through chromedriver, works the add-on's pages
behind lighttpd and qovweb, in front of the real daemon, the stand-in
controller and a stick played on a pseudo-terminal. After the first page
every step is a click (or a form filled in): log in; from the devices tab
create a system timer, an FS20 switch, an EnOcean key, a wM-Bus meter and a
KLF 200 node, each arriving at the stand-in with its family's HomeMatic
type; change one device's type on its edit page; send a terminal command to
the stick and see it on the pty; delete a device from the list; on the
maintenance page reboot the controller, save and reboot, and enter SafeMode
with and without saving. Each control that deletes a device or reboots the
controller asks first: the question is dismissed once (nothing happens) and
accepted once (the action reaches the stand-ins of the system root). Each step
leaves a screenshot in the output folder.

Usage: browser_flows.py <bin dir> <source dir> <output dir>. Exits 77 (skipped) when
chromium, chromedriver, selenium or lighttpd is missing.
"""
import base64
import os
import pty
import re
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time
import tty

SKIP = 77
CHROMIUM = "/usr/bin/chromium"
CHROMEDRIVER = "/usr/bin/chromedriver"
LIGHTTPD = next((p for p in ("/usr/sbin/lighttpd", "/usr/bin/lighttpd") if os.access(p, os.X_OK)), None)
PAGE = "/addons/qovd/index.ccc"
STICK_TTY = "ttyUSB7"

try:
    from selenium import webdriver
    from selenium.webdriver.chrome.service import Service
    from selenium.webdriver.common.by import By
    from selenium.common.exceptions import NoSuchElementException, StaleElementReferenceException
    from selenium.webdriver.support import expected_conditions
    from selenium.webdriver.support.ui import Select, WebDriverWait
except ImportError:
    webdriver = None


def free_port():
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
    s.close()
    return port


def wait_for(what, check, seconds=20):
    end = time.time() + seconds
    while time.time() < end:
        value = check()
        if value:
            return value
        time.sleep(0.2)
    raise AssertionError("timed out waiting for " + what)


class Stick:
    """A CUL-type stick on the master side of a pseudo-terminal: answers the
    daemon's version query and keeps every line the daemon sends."""

    def __init__(self):
        self.master, self.slave = pty.openpty()
        tty.setraw(self.slave)
        self.path = os.ttyname(self.slave)
        self.lines = []
        self.lock = threading.Lock()
        self.running = True
        threading.Thread(target=self.serve, daemon=True).start()

    def serve(self):
        pending = b""
        while self.running:
            try:
                data = os.read(self.master, 1024)
            except OSError:
                time.sleep(0.1)
                continue
            pending += data
            while re.search(b"[\r\n]", pending):
                line, pending = re.split(b"[\r\n]", pending, maxsplit=1)
                text = line.decode("latin-1").strip()
                if not text:
                    continue
                with self.lock:
                    self.lines.append(text)
                if text == "V":
                    os.write(self.master, b"V 1.67 CUL868\r\n")
                elif text == "VH":
                    os.write(self.master, b"CUL868 hw 3\r\n")

    def seen(self, text):
        with self.lock:
            return text in self.lines


class Setup:
    """The add-on installed under a fresh system root, and its peers."""

    def __init__(self, bin_dir, src_dir, out_dir):
        self.work = tempfile.mkdtemp(prefix="qovd-browser-")
        self.root = os.path.join(self.work, "root") + "/"
        self.sysroot = os.path.join(self.work, "sysroot")
        self.out_dir = out_dir
        self.procs = []
        self.rpc_port, self.page_port, self.web_port, self.script_port = (free_port() for _ in range(4))
        for d in ("var/run", "var/cache", "tmp", "usr/local/etc/config", "etc/config", "boot", "dev", "sbin",
                  "www/config/img/devices/50"):
            os.makedirs(os.path.join(self.sysroot, d), exist_ok=True)
        os.makedirs(os.path.join(self.root, "extra"))
        # The controller's reboot and the add-on's save program, each noting its run.
        self.calls = os.path.join(self.work, "calls.txt")
        for path, name in ((os.path.join(self.sysroot, "sbin/reboot"), "reboot"),
                           (os.path.join(self.root, "extra/dom_save"), "dom_save")):
            with open(path, "w") as f:
                f.write("#!/bin/sh\necho %s >>'%s'\n" % (name, self.calls))
            os.chmod(path, 0o755)
        for name in ("qovd", "qovweb"):
            shutil.copy(os.path.join(bin_dir, name), self.root)
        for name in ("qovd.inc", "devicelist.inc", "maintenance.html"):
            shutil.copy(os.path.join(src_dir, "data", name), self.root)
        shutil.copy(os.path.join(src_dir, "tests/standin/unknown_device_thumb.png"),
                    os.path.join(self.sysroot, "www/config/img/devices/50"))
        self.stick = Stick()
        os.symlink(self.stick.path, os.path.join(self.sysroot, "dev", STICK_TTY))
        with open(self.root + "qovd.ini", "w") as f:
            f.write("\n".join([
                "LISTENPORT=%d" % self.page_port, "RPCPORT=%d" % self.rpc_port, "RPCHOST=127.0.0.1",
                "HM-HOST=127.0.0.1", "LOGFILE=qovd.log", "LOGLEVEL=2", "USERLOGIN=demo:demo",
                "TTYADD=" + STICK_TTY, "TTYASSIGN=%s:QOV" % STICK_TTY, ""]))
        www = os.path.join(self.work, "www")
        os.makedirs(os.path.join(www, "addons/qovd"))
        os.symlink(self.root + "qovweb", os.path.join(www, "addons/qovd/index.ccc"))
        self.env = dict(os.environ, QOVD_SYSROOT=self.sysroot)
        self.standin_out = open(os.path.join(self.work, "standin.txt"), "w")
        self.start([os.path.join(bin_dir, "qovd-standin-ccu"), "-p", str(self.rpc_port), "-w", "0", "-f", "0",
                    "-s", "0", "-l", "0", "-S", str(self.script_port)], self.standin_out)
        wait_for("the stand-in's interface list",
                 lambda: os.path.exists(os.path.join(self.sysroot, "usr/local/etc/config/InterfacesList.xml")))
        self.daemon_out = open(os.path.join(self.work, "qovd.txt"), "w")
        self.start([self.root + "qovd", "-d"], self.daemon_out)
        wait_for("the daemon's status file", lambda: os.path.exists(os.path.join(self.sysroot, "var/cache/qovd_proxy.ini")))
        wait_for("the stand-in's registration", lambda: "registered" in self.standin_text())
        conf = os.path.join(self.work, "lighttpd.conf")
        with open(conf, "w") as f:
            f.write('server.document-root = "%s"\nserver.bind = "127.0.0.1"\nserver.port = %d\n'
                    'server.modules = ( "mod_cgi", "mod_setenv" )\ncgi.assign = ( ".ccc" => "" )\n'
                    'index-file.names = ( "index.ccc" )\nserver.errorlog = "%s/lighttpd.log"\n'
                    'setenv.add-environment = ( "QOVD_SYSROOT" => "%s" )\n' % (www, self.web_port, self.work, self.sysroot))
        self.start([LIGHTTPD, "-D", "-f", conf], subprocess.DEVNULL)
        wait_for("lighttpd", self.web_listens)

    def start(self, argv, out):
        self.procs.append(subprocess.Popen(argv, env=self.env, stdout=out, stderr=subprocess.STDOUT,
                                           stdin=subprocess.DEVNULL))

    def web_listens(self):
        try:
            socket.create_connection(("127.0.0.1", self.web_port), 0.5).close()
            return True
        except OSError:
            return False

    def standin_text(self):
        with open(os.path.join(self.work, "standin.txt")) as f:
            return f.read()

    def known_devices(self):
        """The stand-in's devices after the last change: address -> type."""
        lines = [l for l in self.standin_text().splitlines() if l.startswith("devices:")]
        if not lines:
            return {}
        return dict(re.findall(r"(QOV\d{7})\(([^)]*)\)", lines[-1]))

    def taken_calls(self):
        """The stand-ins run since the last look, and whether SafeMode was marked;
        both are cleared for the next look."""
        runs = []
        if os.path.exists(self.calls):
            with open(self.calls) as f:
                runs = f.read().split()
            os.unlink(self.calls)
        marker = os.path.join(self.sysroot, "etc/config/safemode")
        if os.path.exists(marker):
            with open(marker) as f:
                runs.append("safemode=" + f.read().strip())
            os.unlink(marker)
        return runs

    def url(self, target=""):
        return "http://127.0.0.1:%d%s%s" % (self.web_port, PAGE, target)

    def stop(self):
        self.stick.running = False
        for p in reversed(self.procs):
            p.send_signal(signal.SIGTERM)
        for p in self.procs:
            try:
                p.wait(15)
            except subprocess.TimeoutExpired:
                p.kill()


class Flows:
    def __init__(self, setup, driver):
        self.s = setup
        self.d = driver
        self.step = 0

    def wait(self, condition, seconds=15):
        """Until the condition holds; a page replaced meanwhile (the list
        refreshes itself while the controller is told) is looked at again."""
        return WebDriverWait(self.d, seconds, ignored_exceptions=(NoSuchElementException,
                                                                  StaleElementReferenceException)).until(condition)

    def body_has(self, text, seconds=15):
        return self.wait(lambda d: text in d.find_element(By.TAG_NAME, "body").text, seconds)

    def shot(self, name, framed=True):
        """The whole window; afterwards the steps go on inside the frame (of
        the pages that have one)."""
        self.step += 1
        self.d.switch_to.default_content()
        self.d.save_screenshot(os.path.join(self.s.out_dir, "browser_%02d_%s.png" % (self.step, name)))
        if framed:
            self.in_frame()

    def click_link(self, text):
        link = self.wait(lambda d: d.find_element(By.PARTIAL_LINK_TEXT, text))
        link.click()

    def in_frame(self):
        self.d.switch_to.default_content()
        self.wait(lambda d: d.find_element(By.NAME, "qovframe"))
        self.d.switch_to.frame("qovframe")

    def frame_text(self):
        self.in_frame()
        return self.d.find_element(By.TAG_NAME, "body").text

    def devices_tab(self):
        self.d.switch_to.default_content()
        self.click_link("Ger\u00e4te")
        self.in_frame()
        self.body_has("Neues Ger\u00e4t anlegen")

    def wait_list_settled(self):
        """The device list after a creation or deletion, once the controller has it."""
        def settled():
            try:
                text = self.frame_text()
            except Exception:
                return False
            return "processing" not in text and "Ausgew\u00e4hltes Ger\u00e4t l\u00f6schen" in self.d.page_source
        wait_for("the device list without a pending action", settled, 30)

    def create(self, family_link, prefix, expected_type, shot):
        before = set(self.s.known_devices())
        self.devices_tab()
        self.click_link(family_link)
        self.wait(lambda d: d.find_element(By.NAME, "dserial"))
        img = self.d.find_element(By.ID, "devimg")
        self.wait(lambda d: d.execute_script(
            "return arguments[0].complete && arguments[0].naturalWidth > 0", img))  # the type's thumbnail
        self.shot(shot + "_form")
        self.d.find_element(By.CSS_SELECTOR, "input[type=submit][value='Ger\u00e4t anlegen']").click()
        new = wait_for("a new %s device at the stand-in" % prefix,
                       lambda: [a for a in self.s.known_devices() if a.startswith(prefix) and a not in before])
        got = self.s.known_devices()[new[0]]
        assert got == expected_type, "%s arrived as %r, not %r" % (new[0], got, expected_type)
        self.wait_list_settled()
        assert new[0] in self.d.page_source, "the device list shows " + new[0]
        self.shot(shot + "_created")
        return new[0]

    def ask(self, button, accept):
        """Clicks a control that asks first and answers the browser's question;
        its text. Dismissed, the page stays (the mark set on it before the
        click is still there)."""
        if not accept:
            self.d.execute_script("window.qovstays = 1")
        self.wait(lambda d: d.find_element(By.CSS_SELECTOR, button)).click()
        alert = WebDriverWait(self.d, 10).until(expected_conditions.alert_is_present())
        text = alert.text
        if accept:
            alert.accept()
        else:
            alert.dismiss()
            assert self.d.execute_script("return window.qovstays === 1"), "the page was left"
        return text

    def maintenance(self, label, question, runs, answer):
        """A control of the maintenance page that asks first: dismissed, nothing
        runs and the page stays; accepted, the runs reach the stand-ins."""
        button = "input[type=submit][value='%s']" % label
        assert self.ask(button, False) == question
        assert self.s.taken_calls() == [], "nothing ran after the question was dismissed"
        assert self.ask(button, True) == question
        self.body_has(answer)
        # A run of the dismissed click would show here too.
        got = self.s.taken_calls()
        assert got == runs, "%s ran %r, not %r" % (label, got, runs)
        self.shot("maintenance_" + re.sub(r"\W+", "_", label).lower(), False)
        self.d.back()

    def select_device(self, address):
        self.in_frame()
        sel = Select(self.d.find_element(By.NAME, "dselect"))
        sel.select_by_value(address[3:])

    def run(self):
        d = self.d
        # The first page, the only URL typed; the log-in goes with every request.
        d.get(self.s.url())
        self.wait(lambda d: d.find_element(By.NAME, "qovframe"))
        assert "Stand-in CCU" in d.title, d.title
        # The status tab's frame shows the daemon's status page.
        self.in_frame()
        self.body_has("aufgerufen von")
        self.shot("menu")

        self.devices_tab()
        self.shot("devices_tab")
        # The short status and the firmware page open inside the frame.
        self.click_link("Kurzstatus")
        self.body_has("gefundene Adressen")
        self.devices_tab()
        self.click_link("Stick-Firmware")
        self.body_has("DFU")
        self.shot("firmware_page")
        # The setup page's save button shows without scrolling the frame.
        d.switch_to.default_content()
        self.click_link("Setup")
        self.in_frame()
        save = self.wait(lambda d: d.find_element(By.CSS_SELECTOR, "input[type=submit][value='Speichern']"))
        visible = d.execute_script("var r = arguments[0].getBoundingClientRect();"
                                   "return r.top >= 0 && r.bottom <= window.innerHeight;", save)
        assert visible, "the save button is inside the frame's view"
        self.shot("setup")
        self.create("Timer, Kommando", "QOV28", "HM-RC-19", "system_timer")
        fs20 = self.create("Schalter", "QOV02", "HM-LC-Sw1-Pl", "fs20_switch")
        self.create("Taster/Schalter", "QOV33", "HM-PB-2-WM", "enocean_key")
        self.create("Z\u00e4hler", "QOV25", "HM-EM-CCM", "wmbus_meter")
        klf = self.create("Szenen, Rollladen", "QOV19", "HM-RC-8", "klf200_node")

        # A second creation right after one: refused with the time to wait.
        self.devices_tab()
        self.click_link("Schalter")
        self.wait(lambda d: d.find_element(By.NAME, "dserial"))
        d.find_element(By.CSS_SELECTOR, "input[type=submit][value='Ger\u00e4t anlegen']").click()
        self.devices_tab()
        self.click_link("Dimmer")
        self.wait(lambda d: d.find_element(By.NAME, "dserial"))
        d.find_element(By.CSS_SELECTOR, "input[type=submit][value='Ger\u00e4t anlegen']").click()
        self.body_has("noch einmal versuchen")
        self.shot("second_creation_refused")
        self.click_link("Aktualisieren")
        self.wait_list_settled()

        # The FS20 switch shown as a flush-mounted actor: its edit page.
        self.select_device(fs20)
        d.find_element(By.CSS_SELECTOR, "button[value='53']").click()
        self.body_has("Ger\u00e4tetyp \u00e4ndern")
        self.shot("edit_page")
        Select(d.find_element(By.NAME, "dbase")).select_by_visible_text(
            "Schaltaktor 1-fach, Unterputz (HM-LC-Sw1-FM)")
        d.find_element(By.CSS_SELECTOR, "input[type=submit][value='Typ \u00fcbernehmen']").click()
        self.body_has("ok!")
        wait_for("the new type at the stand-in", lambda: self.s.known_devices().get(fs20) == "HM-LC-Sw1-FM")
        img = d.find_element(By.ID, "devimg")
        assert d.execute_script("return arguments[0].complete && arguments[0].naturalWidth > 0", img), \
            "the type's thumbnail loads"
        self.shot("type_changed")

        # A terminal command to the stick, seen on the pty.
        d.switch_to.default_content()
        self.click_link("Terminal")
        self.wait(lambda d: d.find_element(By.NAME, "cmd"))
        Select(d.find_element(By.NAME, "dev")).select_by_value(STICK_TTY)
        d.find_element(By.NAME, "cmd").send_keys("F12345611")
        d.find_element(By.CSS_SELECTOR, "input[type=submit][value='Senden']").click()
        wait_for("the command on the stick", lambda: self.s.stick.seen("F12345611"))
        wait_for("the command in the telegram log", lambda: "F12345611" in self.frame_text())
        self.shot("terminal_sent")

        # The KLF 200 node deleted from the list.
        self.devices_tab()
        self.click_link("Ger\u00e4teliste")
        self.wait_list_settled()
        self.select_device(klf)
        self.shot("delete_chosen")
        delete = "input[type=submit][value='Ausgew\u00e4hltes Ger\u00e4t l\u00f6schen']"
        assert self.ask(delete, False) == "Ausgew\u00e4hltes Ger\u00e4t l\u00f6schen?"
        assert d.find_element(By.NAME, "dselect").get_attribute("value") == klf[3:], "the choice stays"
        assert klf in self.s.known_devices(), "the device stays while the question is dismissed"
        assert self.ask(delete, True) == "Ausgew\u00e4hltes Ger\u00e4t l\u00f6schen?"
        wait_for("the deletion at the stand-in", lambda: klf not in self.s.known_devices())
        self.wait_list_settled()
        assert klf not in d.page_source, "the list no longer shows the deleted device"
        self.shot("deleted")

        # The maintenance page from the toolbar; each reboot asks first.
        d.switch_to.default_content()
        self.click_link("Status")
        self.click_link("Wartung")
        self.wait(lambda d: d.find_element(By.CSS_SELECTOR, "input[type=submit][value='SafeMode']"))
        self.shot("maintenance", False)
        self.maintenance("CCU neu starten", "Die CCU neu starten?", ["reboot"], "CCU reboot")
        self.maintenance("Sichern und neu starten", "CCU-Daten sichern und die CCU neu starten?",
                         ["dom_save", "reboot"], "CCU reboot")
        self.maintenance("SafeMode", "Die CCU im SafeMode neu starten?", ["reboot", "safemode=1"],
                         "CCU reboot in SafeMode")
        self.maintenance("Sichern, dann SafeMode", "CCU-Daten sichern und die CCU im SafeMode neu starten?",
                         ["dom_save", "reboot", "safemode=1"], "CCU reboot in SafeMode")


def main():
    if len(sys.argv) != 4:
        print(__doc__)
        return 2
    bin_dir, src_dir, out_dir = sys.argv[1:]
    missing = [what for what, ok in (("chromium", os.access(CHROMIUM, os.X_OK)),
                                     ("chromedriver", os.access(CHROMEDRIVER, os.X_OK)),
                                     ("python3-selenium", webdriver is not None), ("lighttpd", LIGHTTPD))
               if not ok]
    if missing:
        print("skipped: %s not installed" % ", ".join(missing))
        return SKIP
    os.makedirs(out_dir, exist_ok=True)
    setup = Setup(bin_dir, src_dir, out_dir)
    driver = None
    ok = False
    try:
        opts = webdriver.ChromeOptions()
        opts.binary_location = CHROMIUM
        for a in ("--headless", "--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking",
                  "--disable-component-update", "--disable-sync", "--window-size=1100,800",
                  "--user-data-dir=" + os.path.join(setup.work, "profile")):
            opts.add_argument(a)
        if os.geteuid() == 0:
            opts.add_argument("--no-sandbox")
        driver = webdriver.Chrome(service=Service(CHROMEDRIVER), options=opts)
        driver.set_page_load_timeout(30)
        # Logged in as demo / demo: the Basic log-in on every request.
        driver.execute_cdp_cmd("Network.enable", {})
        driver.execute_cdp_cmd("Network.setExtraHTTPHeaders", {
            "headers": {"Authorization": "Basic " + base64.b64encode(b"demo:demo").decode()}})
        Flows(setup, driver).run()
        ok = True
        print("all flows passed; screenshots in " + out_dir)
    finally:
        if driver:
            if not ok:
                try:
                    driver.switch_to.default_content()
                    driver.save_screenshot(os.path.join(out_dir, "browser_failed.png"))
                except Exception:
                    pass
            driver.quit()
        setup.stop()
        if ok:
            shutil.rmtree(setup.work, ignore_errors=True)
        else:
            print("kept for a look: " + setup.work)
            for name in ("standin.txt", "qovd.txt", "root/qovd.log"):
                p = os.path.join(setup.work, name)
                if os.path.exists(p):
                    print("==== " + name)
                    print(open(p, errors="replace").read()[-4000:])
    return 0


if __name__ == "__main__":
    sys.exit(main())
