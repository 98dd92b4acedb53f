# Catálogo de mensajes de Velto PDF: español, traducido del inglés (en.ftl).
# Cada identificador figura también en fr.ftl, en.ftl, de.ftl e it.ftl.

## Común

common-ok = Aceptar
common-cancel = Cancelar

## Navegación

go-to-page = Ir a la página { $page }
status-page-out-of-range = { $count ->
    [one] Página no encontrada: el documento tiene { $count } página.
   *[other] Página no encontrada: el documento tiene { $count } páginas.
}

## Apertura

salvaged-name = { $name } (páginas recuperadas)

## Inicio

startup-failure-title = Velto PDF no puede abrirse
startup-failure-text = Velto PDF no ha podido mostrar su ventana: la tarjeta gráfica o su controlador no lo permiten. Actualice el controlador y vuelva a iniciarlo.
gpu-failure-tried = Modos de visualización probados: { $backends }.
gpu-backend-auto = Automático
gpu-backend-software = Renderizado por software

## Registro e informes

report-journal-title = Registro de sesión de { $app }
report-crash-title = Informe de fallo de { $app }
report-application = Aplicación: { $name }
report-system = Sistema: { $system }
report-session = Sesión { $session }, iniciada el { $date }
