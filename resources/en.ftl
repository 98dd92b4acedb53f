# Velto PDF message catalogue: English, translated from French (fr.ftl).
# Every id here is also in fr.ftl, de.ftl, es.ftl and it.ftl.

## Common

common-ok = OK
common-cancel = Cancel

## Navigation

go-to-page = Go to page { $page }
status-page-out-of-range = { $count ->
    [one] Page not found: the document has { $count } page.
   *[other] Page not found: the document has { $count } pages.
}

## Opening

salvaged-name = { $name } (recovered pages)

## Start-up

startup-failure-title = Velto PDF cannot open
startup-failure-text = Velto PDF could not show its window: the graphics card or its driver does not allow it. Update the driver, then start again.
gpu-failure-tried = Display modes tried: { $backends }.
gpu-backend-auto = Automatic
gpu-backend-software = Software rendering

## Journal and reports

report-journal-title = { $app } session journal
report-crash-title = { $app } crash report
report-application = Application: { $name }
report-system = System: { $system }
report-session = Session { $session }, started on { $date }
