# Catalogue des messages de Velto PDF : français, la source de toutes les
# traductions. Chaque identifiant figure aussi dans en.ftl, de.ftl, es.ftl
# et it.ftl.

## Commun

common-ok = OK
common-cancel = Annuler

## Navigation

go-to-page = Aller à la page { $page }
status-page-out-of-range = { $count ->
    [one] Page introuvable : le document compte { $count } page.
   *[other] Page introuvable : le document compte { $count } pages.
}

## Ouverture

salvaged-name = { $name } (pages récupérées)

## Démarrage

startup-failure-title = Velto PDF ne peut pas s'ouvrir
startup-failure-text = Velto PDF n'a pas pu afficher sa fenêtre : la carte graphique ou son pilote ne le permettent pas. Mettez le pilote à jour, puis relancez.
gpu-failure-tried = Modes d'affichage essayés : { $backends }.
gpu-backend-auto = Automatique
gpu-backend-software = Rendu logiciel

## Journal et rapports

report-journal-title = Journal de session de { $app }
report-crash-title = Rapport de plantage de { $app }
report-application = Application : { $name }
report-system = Système : { $system }
report-session = Session { $session }, ouverte le { $date }
