-- why: the firm behind the bar keeps its requisites, accounts, tax rates and calendar in a schema
-- of its own; the areas that lean on it (staff first) need the schema to stand.
create schema company;
