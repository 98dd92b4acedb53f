# Meldungskatalog von Velto PDF: Deutsch, übersetzt aus dem Englischen
# (en.ftl). Jede ID steht auch in fr.ftl, en.ftl, es.ftl und it.ftl.

## Allgemein

common-ok = OK
common-cancel = Abbrechen

## Navigation

go-to-page = Gehe zu Seite { $page }
status-page-out-of-range = { $count ->
    [one] Seite nicht gefunden: Das Dokument hat { $count } Seite.
   *[other] Seite nicht gefunden: Das Dokument hat { $count } Seiten.
}

## Öffnen

salvaged-name = { $name } (wiederhergestellte Seiten)

## Start

startup-failure-title = Velto PDF kann nicht geöffnet werden
startup-failure-text = Velto PDF konnte sein Fenster nicht anzeigen: Die Grafikkarte oder ihr Treiber lässt es nicht zu. Aktualisieren Sie den Treiber und starten Sie das Programm dann neu.
gpu-failure-tried = Versuchte Anzeigemodi: { $backends }.
gpu-backend-auto = Automatisch
gpu-backend-software = Software-Rendering

## Protokoll und Berichte

report-journal-title = Sitzungsprotokoll von { $app }
report-crash-title = Absturzbericht von { $app }
report-application = Anwendung: { $name }
report-system = System: { $system }
report-session = Sitzung { $session }, begonnen am { $date }
