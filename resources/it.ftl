# Catalogo dei messaggi di Velto PDF: italiano, tradotto dall'inglese
# (en.ftl). Ogni identificativo figura anche in fr.ftl, en.ftl, de.ftl ed es.ftl.

## Comune

common-ok = OK
common-cancel = Annulla

## Navigazione

go-to-page = Vai alla pagina { $page }
status-page-out-of-range = { $count ->
    [one] Pagina non trovata: il documento ha { $count } pagina.
   *[other] Pagina non trovata: il documento ha { $count } pagine.
}

## Apertura

salvaged-name = { $name } (pagine recuperate)

## Avvio

startup-failure-title = Velto PDF non riesce ad aprirsi
startup-failure-text = Velto PDF non è riuscito a mostrare la sua finestra: la scheda grafica o il suo driver non lo consentono. Aggiorna il driver, poi riavvia.
gpu-failure-tried = Modalità di visualizzazione provate: { $backends }.
gpu-backend-auto = Automatica
gpu-backend-software = Rendering software

## Registro e rapporti

report-journal-title = Registro della sessione di { $app }
report-crash-title = Rapporto di arresto anomalo di { $app }
report-application = Applicazione: { $name }
report-system = Sistema: { $system }
report-session = Sessione { $session }, avviata il { $date }
